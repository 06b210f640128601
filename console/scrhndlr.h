// The operations' screens and the information panels they share.
#pragma once

#include <cstdint>

// Paints screens 3, 4, 7, 9, 10, 13 and 15 (the menu screens are the shell's).
void draw_operation_screen(int16_t screen_no, int16_t field_to_highlight);
void draw_pos_info_window();
void draw_file_info_during_xfer();
