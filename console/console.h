// Text console: the 80 x 25 screen, the cursor, the keyboard, the tone and two drive
// services. Rows and columns count from 1; attributes are PC text attributes.
#pragma once

#include <cstdint>

// Screen output.
int16_t dxprint(const char* text, int row, int column, int attribute);
void dsprint(int character, int row, int column, int attribute);
void dbox(int top_row, int left_column, int bottom_row, int right_column, int border_attribute,
          int fill_attribute, int style);
int16_t get_monitor();
void set_monitor(int kind, unsigned segment);
void set_ctype(int start, int end);
unsigned video_segment();  // the selected video memory: B000h or B800h (or as set)

// Blanking and the cursor (blank cells take attribute 3).
void cls();
void clear_window(int top_row, int left_column, int bottom_row, int right_column);
void clear_line(int row);
void locate_cursor(int row, int column);
void cursor_off();
void cursor_on();

// Keyboard.
int16_t inkey();  // 0 none; character 1..255; minus the scan code for an extended key
int wait();       // sleeps until a key arrives; its 8-bit code

// Tone.
void beep(int pitch, int ticks);

// Drives.
int16_t current_disk();           // 0 = A:
int16_t _kill(const char* path);  // 0, or minus (action * 256 + error code)
