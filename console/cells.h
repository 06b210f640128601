// Screen output straight into the cell buffer: texts, characters, boxes, and the video
// settings. Rows and columns count from 1; attributes are PC text attributes.
#pragma once

#include <cstdint>

int16_t dxprint(const char* text, int row, int column, int attribute);
void dsprint(int character, int row, int column, int attribute);
void dbox(int top_row, int left_column, int bottom_row, int right_column, int border_attribute,
          int fill_attribute, int style);
int16_t get_monitor();
void set_monitor(int kind, unsigned segment);
void set_ctype(int start, int end);
unsigned video_segment();  // the selected video memory: B000h or B800h (or as set)
