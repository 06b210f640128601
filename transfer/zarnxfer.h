// Upload, download, flash pages and the transfer questions.
#pragma once

#include <cstdint>

// Upload of terminal memory into the temporary file: 1 every byte is in the file, 0 failed
// or stopped (the reason has been shown).
int16_t input_file_from_app();
// transfer_size in bytes.
int32_t get_memory_size();
// Free bytes on a drive (1 = A:), 0 for an invalid drive; saturates instead of wrapping.
uint32_t get_free_disk_space(int16_t drive_number);

// Shown after the message of a download that ended once a block had gone in.
inline constexpr int16_t kTextPartlyWritten = 127;

// The verify after a write: its question, its status word, its end when every block holds
// the file's bytes, and the two parts of its end when some do not ("... 3, first at 61400H").
inline constexpr int16_t kTextVerifyQuestion = 157;
inline constexpr int16_t kTextVerifying = 158;
inline constexpr int16_t kTextVerified = 159;
inline constexpr int16_t kTextBlocksDiffer = 160;
inline constexpr int16_t kTextFirstDiffering = 161;

// Download of an image file into the terminal: 1 written, 0 failed, -1 refused or cancelled
// before anything was sent.
int16_t get_file_and_xfer(const char* file_to_xfer);
// Sends one chunk as write commands of at most 512 bytes: 1 sent (or no flash page left,
// gv_no_rom_left set), 0 failed or stopped after the message was shown.
int16_t xmit_buffer(uint8_t* cmd, const uint8_t* buffer, int16_t blocks_to_xfer, int32_t buffer_len,
                    int32_t start_seconds, int16_t step, int16_t db_write);

// A block as the download wrote it: its memory header (address, count, page as the command
// set in use builds it), and where its bytes lie in the image file.
inline constexpr int kWrittenHeaderMax = 10;
struct WrittenBlock {
  uint8_t header[kWrittenHeaderMax];
  int32_t file_offset;
  int16_t count;
};
// One read of a written block with the read command of the set in use into `got` (room for
// the block's count): the link result (6 accepted, 21 rejected, 4 time-out, 3 stopped).
int16_t read_written_block(const WrittenBlock& b, uint8_t* got, int32_t start_seconds);
// Reads each block back with the read command of the set in use and compares it with the
// image file's bytes; a block that differs is written again and read once more, up to the
// fourth failure of a kind. 1 every block holds the file's bytes; 0 failed or stopped (the
// message has been shown).
int16_t read_back_blocks(const WrittenBlock* blocks, int n, int image_handle,
                         int32_t start_seconds);
// The verify: reads every written block back, block by block with the graph and the clock,
// and compares it with the image file's bytes; nothing is written. `first_address` is the
// terminal address (as the screens show it) of the file's byte at `first_offset`.
// 1 verified; 2 some blocks differ (the first one's address and their number shown); 0 could
// not be read back, or stopped (the message shown).
int16_t verify_written_blocks(const WrittenBlock* blocks, int n, int image_handle,
                              int32_t first_address, int32_t first_offset);

// Flash pages: 1 write the block, 2 no memory left (end as completed), 0 abandon.
int16_t check_768k_flash_roms(const uint8_t* block_address, int32_t start_time,
                              const uint8_t* block_data);
// Memory page of the last block that passed the flash check; 0 at the start of a download.
extern int16_t last_page_written;

// Questions.
void draw_override_screen(int16_t attribute, int16_t field);
int16_t process_override(int16_t attribute);
int16_t process_confirmation(int16_t db_prompt);
// Whether to verify a completed write: 1 yes (Y, Enter), 0 no.
int16_t process_verify_question();

// What every transfer shows when the operator stopped it: the stopped status word, the
// prompt for F8, and a wait for F8.
void show_transfer_stopped();
// What a transfer that failed on its screen shows: the failed status word, then the reason
// (a text number) through error, which waits for F8.
void show_failed_status();
void show_transfer_failed(int16_t error_number);
