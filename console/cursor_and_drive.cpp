// Blanking, the cursor and the drive services.
#include "console/cursor_and_drive.h"

#include <cstring>

#include "console/attributes.h"
#include "console/cells.h"
#include "platform/dosfs.h"
#include "platform/screen.h"

void clear_window(int top_row, int left_column, int bottom_row, int right_column) {
  if (top_row < 1) top_row = 1;
  if (left_column < 1) left_column = 1;
  if (bottom_row > platform::kRows) bottom_row = platform::kRows;
  if (right_column > platform::kCols) right_column = platform::kCols;
  for (int r = top_row; r <= bottom_row; ++r)
    for (int c = left_column; c <= right_column; ++c)
      platform::screen().put((r - 1) * platform::kCols + (c - 1), platform::Cell{' ', kAttrBlank});
}

void cls() {
  clear_window(1, 1, platform::kRows, platform::kCols);
}

void clear_line(int row) {
  clear_window(row, 1, row, platform::kCols);
}

void locate_cursor(int row, int column) {
  platform::ScreenBuffer& s = platform::screen();
  const int r = row < 1 ? 1 : (row > platform::kRows ? platform::kRows : row);
  const int c = column < 1 ? 1 : (column > platform::kCols ? platform::kCols : column);
  if (s.cursor_row == r && s.cursor_col == c) return;
  s.cursor_row = r;
  s.cursor_col = c;
  s.dirty = true;
}

void cursor_off() {
  set_ctype(20, 0);
}

void cursor_on() {
  if (get_monitor() == 0) {
    set_ctype(12, 13);
    set_monitor(0, 0);
  } else {
    set_ctype(6, 7);
    set_monitor(1, 0);
  }
}

int16_t current_disk() {
  return static_cast<int16_t>(platform::dos::current_disk());
}

int16_t _kill(const char* file_path) {
  if (file_path == nullptr) return -2;
  if (platform::dos::remove(file_path)) return 0;
  // Suggested action 1 (retry) is what DOS gives for these errors.
  return static_cast<int16_t>(-(1 * 256 + static_cast<int>(platform::dos::last_error())));
}
