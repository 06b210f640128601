// The file picker of the write screen: the image files of a directory, listed with their
// header information eight lines at a time.
#pragma once

#include <cstdint>

#include "console/screen_layout.h"
#include "state/text_numbers.h"

// Row 24 after a scan, behind the number of images the list left out.
using texts::kTextListLeftOut;
// The list below the write screen's fields: its heading and rule, its lines (to the work
// area's last row) and the arrows at their end that say more names lie above or below.
inline constexpr int kListHeadingRow = 13, kListRuleRow = 14;
inline constexpr int kFirstListRow = layout::file_list::kFirstRow, kLastListRow = 22;
inline constexpr int kListArrowCol = 79;

// Scans write_drive / write_directory: the number of names listed, 0 after a message.
int16_t get_pos_file_names();

// A key on the file list (Down, Up, PgDn, PgUp, Home, End, Ctrl-Home, Ctrl-End, Left, Right).
enum class ListMove : int16_t {
  kDone,        // the window moved (or a beep said it cannot)
  kLeftList,    // Up on the first line: the directory field becomes current
  kLoadFailed,  // a page key: an image file could not be read; rows 12 to 22 cleared
  kUndone,      // Up or Down: an image file could not be read; the list is as before the key
};
// A move whose load fails is undone whole (window, highlight and line texts), so every line
// shows the file that Enter on it writes.
ListMove move_in_file_list(int key);
// Paints headings, arrows and the eight lines of the list.
void draw_file_list();
// Row 24: how many images the last scan left out (nothing when none were).
void paint_left_out();
// Clears that line and forgets the number.
void forget_left_out();
// The highlighted line's file as found on disk, NAME.ext (13 bytes).
void highlighted_image_name(char* name);
