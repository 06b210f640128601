// The program's working state: fixed-size, global, alive for the whole run. Texts are
// zero-terminated character arrays; operator fields are blank-padded to their full width.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state/figure_texts.h"

// ---- Operator parameters ----
extern int16_t com_port;           // serial port number as typed: 1 = COM1 .. 4 = COM4
extern char drive[2];              // drive letter for read-and-save
extern char directory[33];         // 32 blank-padded characters
extern char write_drive[2];        // drive of the image files offered for writing
extern char write_directory[33];   // 32 blank-padded characters
extern char save_filename[9];      // 8 blank-padded characters, no extension
extern char save_description[33];  // 32 blank-padded characters
extern char save_remarks[65];      // 64 blank-padded characters
extern char save_date[11];         // MM/DD/YYYY
extern int16_t pos_mem_and_adr_change;

// ---- Memory region of the next transfer ----
extern SizeKb transfer_size;
extern Address transfer_start_adr;
// The two above as they were when the memory allocation change began.
extern SizeKb save_size;
extern Address save_start_adr;
extern SizeKb scale_size;  // what a write sends

// ---- Values read from the terminal ----
extern SizeKb memory_size;   // its RAM
extern SizeKb program_size;  // its database
extern Address memory_start_adr;
extern int16_t gv_real_bios_version;
extern int16_t gv_bios_version;
extern int16_t gv_tovik_test;
// 1 when the basic command set is in use because the version query got no answer: the
// set is then all that is sure, and it is sure to reach the database RAM only below 80000H.
extern int16_t gv_version_unanswered;
extern int16_t gv_read_cmd;
extern int16_t gv_write_cmd;
extern int16_t gv_read_op;
extern int16_t gv_write_op;

// ---- State of the serial exchange and of a running transfer ----
extern int16_t operation;
extern int32_t duration;
extern int16_t bytes_to_xmit;
extern int32_t new_address;  // offset in the low word, segment in the high word
extern int16_t adjusted_bytes;
extern int16_t gv_mem_page;
extern int16_t blocks_xfered;
extern int16_t gv_no_rom_left;
extern int16_t last_graph_status;
// The status word of the running transfer, which a pause shows again when it ends; 0 for the
// ordinary running word.
extern int16_t running_status_word;

// ---- File list of the write operation ----
struct pos_file_entry {
  char file_name[9];  // NAME, as on disk
  char file_info_avail;
  char file_ext[4];  // the extension as on disk ("pos", "POS", "Pos" ...)
};
struct str_pos_files {
  pos_file_entry entry[500];
  int16_t current_file_number;
};
extern unsigned char util_buffer[7168];
extern str_pos_files* const pos_file_ptr;  // points into util_buffer
extern int16_t file_count;
extern int16_t window_start;
extern int16_t window_end;
extern int16_t window_ptr;
extern int16_t column;
extern char* file_data_window[10];
extern char* file_info[10];
extern char* file_remarks[10];
extern char* file_date[10];
extern int32_t file_size[10];  // kilobytes, from the image's header
extern uint32_t file_start_adr[10];
extern char file_data_buf[10][10];
extern char file_info_buf[10][100];
extern char file_remark_buf[10][100];
extern char file_date_buf[10][11];
extern char path[50];
extern char temp_buffer[50];
extern int16_t files_left_out;  // images of the last scan that the list does not hold

// ---- What the full screen's operations leave behind ----
// The word an operation leaves for the menu, on row 24 (and its host path on row 25 when
// row 24 has no room for it); empty when there is none.
struct MenuNotice {
  char text[79];    // row 24 from column 2
  char detail[72];  // row 25 from column 2, up to the gap before the screen id
  bool shown;       // on the screen until the next key
};
extern MenuNotice menu_notice;
// What proved the last write's blocks: no verify ran, it found every block right, it found
// blocks that differ, or it could not finish (stopped, or no answer). A changed-only write
// proves every block itself.
enum class WriteProof : int8_t { kNone, kVerified, kDiffer, kNotFinished, kChangedOnly };
// The last write on the full screen, for the job log and the menu; -1 where not known.
struct LastWrite {
  WriteProof proof;
  int16_t early_end_text;   // why it ended complete before its range's end; 0 when it did not
  int64_t differing;        // blocks the verify found to differ
  int64_t first_differing;  // terminal address of the first of them
  int64_t start;            // the range it was to write, once decided
  int64_t size_bytes;
};
extern LastWrite last_write;
// The temporary file of a save (temp_file_buf) holds a read not yet finished: every way out
// removes it.
extern bool read_unfinished;

// ---- Tables and buffers ----
extern const char* xfer_text[200];
// The translation file is read into `block` whole up to its size, with room to spare
// beyond the texts it holds now.
inline constexpr std::size_t kTextBlockBytes = 8192;
extern char block[kTextBlockBytes];
extern const char* scr_id_ptr[16];
extern char version[10];
extern char sav_text[80];
extern unsigned char write_buffer[32768];
extern char temp_file_buf[50];
extern char original_drive[2];
extern char original_dir[33];

// Text N of the translation file; an empty text where the file supplied none.
inline const char* text(int n) {
  const char* t = (n >= 0 && n < 200) ? xfer_text[n] : nullptr;
  return t ? t : "";
}

// Puts every variable back to its start value (zero, empty, or as the program state
// says). The program starts in that state; tests call it between runs.
void reset_program_state();
