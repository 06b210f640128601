// The menus, the operations' screens and the information panels they share.
#pragma once

#include <cstdint>

// Paints screen `screen_no` below the title row (1 and 2 are the menus, with item
// `field_to_highlight` highlighted) and its identifier at the end of row 25.
void draw_screen(int16_t screen_no, int16_t field_to_highlight);
void draw_pos_info_window();
void draw_file_info_during_xfer();
