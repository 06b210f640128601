// Blanking, the cursor and two drive services. Rows and columns count from 1.
#pragma once

#include <cstdint>

// Blank cells take attribute 3.
void cls();
void clear_window(int top_row, int left_column, int bottom_row, int right_column);
void clear_line(int row);
void locate_cursor(int row, int column);
void cursor_off();
void cursor_on();

int16_t current_disk();           // 0 = A:
int16_t _kill(const char* path);  // 0, or minus (action * 256 + error code)
