// Write to terminal: the write screen (drive, directory, file list); the list is the file
// picker's (operations/zarnmw_picker.h).
#pragma once

#include <cstdint>

// Entry from the main menu (screen 10 is already painted).
void process_memory_write();
void update_memory_write_parms();
// Directions 1 Left, 2 Right, 3 Up, 4 Down (or Enter); returns the field that becomes current.
int16_t process_arrow_for_wm(int16_t direction, int16_t current_field);
// Field values, identifier and (for field 3) the file list.
void draw_updated_wm_screen(int16_t field_to_highlight);
