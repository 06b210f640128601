// Memory allocation change: another size and start address for the following transfers.
#pragma once

#include <cstdint>

// Entry from the read/change sub-menu (screen 9 is already painted).
void process_change_memory();
// The two fields: size (KB) and start address; F7 accepts, F1/Esc returns to the terminal's.
void update_mem_change_parms();
// Directions 1 Left, 2 Right, 3 Up, 4 Down; returns the field that becomes current.
int16_t process_arrow_for_cm(int16_t direction, int16_t current_field);
void draw_updated_cm_screen(int16_t field_to_highlight);
