// Upload, download, flash pages and the transfer questions.
#pragma once

#include <cstdint>

// Upload of terminal memory into the temporary file.
int16_t input_file_from_app();
int32_t get_memory_size();
uint32_t get_free_disk_space(int16_t drive_number);

// Download of an image file into the terminal: 1 written, 0 failed, -1 refused or cancelled
// before anything was sent.
int16_t get_file_and_xfer(const char* file_to_xfer);
int16_t xmit_buffer(uint8_t* cmd, const uint8_t* buffer, int16_t blocks_to_xfer,
                    int32_t buffer_len, int32_t start_seconds, int16_t step, int16_t db_write);

// Flash pages: 1 write the block, 2 no memory left (end as completed), 0 abandon.
int16_t check_768k_flash_roms(const uint8_t* block_address, int32_t start_time,
                              const uint8_t* block_data);

// Questions.
void draw_override_screen(int16_t attribute, int16_t field);
int16_t process_override(int16_t attribute);
int16_t process_confirmation(int16_t db_prompt);
