// Read and save: the read-parameters screen, the upload, the save step (file name,
// description, remarks), its questions, and the placing of the image file NAME.pos.
#pragma once

#include <cstdint>

#include "console/text_numbers.h"

// The save step's text for a temporary file (or its directory) gone before it was placed.
using texts::kTextTempFileGone;

// Entry from the read/change sub-menu (screen 3 is already painted).
void process_memory_read();

// The read-parameters screen: drive and directory, F7 reads, F1/Esc leaves.
void update_mem_read_parms();
// Directions 1 Left, 2 Right, 3 Up, 4 Down; returns the field that becomes current.
int16_t process_arrow_for_mr(int16_t direction, int16_t current_field);
void draw_updated_mr_screen(int16_t field_to_highlight);

// The save step after a good upload: 1 saved, 0 abandoned (temporary file deleted).
int16_t get_file_info_and_save();
int16_t process_arrow_for_mr_rpm5(int16_t direction, int16_t current_field);
void draw_updated_mr_rpm5_screen(int16_t field_to_highlight);

// Write / do not write: 1 written, 0 not.
int16_t draw_read_yes_no_screen();
// Abandon the save? 1 abandon, 0 go on.
int16_t process_abandon_save();
// Header into the temporary file, then the file placed under its final name: 1 done, 0 not.
int16_t write_file_to_disk();
// Moves a file within one drive, replacing any file at `new_file_path`: 1 moved, 0 failed.
int16_t move_file(const char* old_file_path, const char* new_file_path);
// The replace-the-existing-file question with choice `field` (1 or 2) highlighted.
void draw_write_confirm_screen(int16_t field);
