// Screen output straight into the cell buffer.
#include "console/cells.h"

#include <array>
#include <cstdint>

#include "platform/screen.h"

namespace {

struct BoxStyle {
  uint8_t tl, tr, bl, br, vert, horiz;
};

constexpr std::array<BoxStyle, 16> kBoxStyles = {{
    {0xDA, 0xBF, 0xC0, 0xD9, 0xB3, 0xC4},
    {0xD6, 0xB7, 0xD3, 0xBD, 0xBA, 0xC4},
    {0xD5, 0xB8, 0xD4, 0xBE, 0xB3, 0xCD},
    {0xC9, 0xBB, 0xC8, 0xBC, 0xBA, 0xCD},
    {0xDC, 0xDC, 0xDB, 0xDB, 0xDB, 0xDC},
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
    {0x2A, 0x2A, 0x2A, 0x2A, 0x2A, 0x2A},
    {0x3A, 0x3A, 0x3A, 0x3A, 0x3A, 0x3A},
    {0xC4, 0xC4, 0xC4, 0xC4, 0x20, 0xC4},
    {0xCD, 0xCD, 0xCD, 0xCD, 0x20, 0xCD},
    {0xB3, 0xB3, 0xB3, 0xB3, 0xB3, 0x20},
    {0xBA, 0xBA, 0xBA, 0xBA, 0xBA, 0x20},
    {0xC2, 0xC2, 0xC1, 0xC1, 0xB3, 0xC4},
    {0xD2, 0xD2, 0xD0, 0xD0, 0xBA, 0xC4},
    {0xD1, 0xD1, 0xCF, 0xCF, 0xB3, 0xCD},
    {0xCB, 0xCB, 0xCA, 0xCA, 0xBA, 0xCD},
}};

// Cell index of (row, column), or -1 when it lies outside the page.
int cell_index(int row, int column) {
  const long idx = static_cast<long>(row - 1) * platform::kCols + (column - 1);
  return (idx >= 0 && idx < platform::kCells) ? static_cast<int>(idx) : -1;
}

void put(int idx, uint8_t ch, int attribute) {
  platform::screen().put(idx, platform::Cell{ch, static_cast<uint8_t>(attribute)});
}

// Writes `count` copies of `ch` from cell `idx` on; false when the page ended first.
bool put_repeated(int& idx, uint8_t ch, int count, int attribute) {
  for (int i = 0; i < count; ++i) {
    if (idx < 0 || idx >= platform::kCells) return false;
    put(idx++, ch, attribute);
  }
  return true;
}

}  // namespace

int16_t dxprint(const char* text, int row, int column, int attribute) {
  if (text == nullptr) return 0;
  int idx = cell_index(row, column);
  if (idx < 0) return 0;
  int16_t written = 0;
  for (const char* p = text; *p != '\0' && idx < platform::kCells; ++p, ++idx, ++written)
    put(idx, static_cast<uint8_t>(*p), attribute);
  return written;
}

void dsprint(int character, int row, int column, int attribute) {
  const int idx = cell_index(row, column);
  if (idx >= 0) put(idx, static_cast<uint8_t>(character), attribute);
}

void dbox(int top_row, int left_column, int bottom_row, int right_column, int border_attribute,
          int fill_attribute, int style) {
  const auto w = static_cast<int8_t>(right_column - left_column + 1);
  const auto h = static_cast<int8_t>(bottom_row - top_row + 1);
  if (cell_index(top_row, left_column) < 0 || w <= 0 || h <= 0) return;
  const BoxStyle& b = kBoxStyles[static_cast<unsigned>(style) & 15u];
  int idx = cell_index(top_row, left_column);
  if (!put_repeated(idx, b.tl, 1, border_attribute) ||
      !put_repeated(idx, b.horiz, w - 2, border_attribute) ||
      !put_repeated(idx, b.tr, w > 1 ? 1 : 0, border_attribute))
    return;
  for (int r = 1; r < h - 1; ++r) {
    idx = cell_index(top_row + r, left_column);
    if (idx < 0) return;
    if (!put_repeated(idx, b.vert, 1, border_attribute) ||
        !put_repeated(idx, ' ', w - 2, fill_attribute) ||
        !put_repeated(idx, b.vert, w > 1 ? 1 : 0, border_attribute))
      return;
  }
  if (h < 2) return;
  idx = cell_index(bottom_row, left_column);
  if (idx < 0) return;
  if (!put_repeated(idx, b.bl, 1, border_attribute) ||
      !put_repeated(idx, b.horiz, w - 2, border_attribute))
    return;
  put_repeated(idx, b.br, w > 1 ? 1 : 0, border_attribute);
}

// A terminal shows colour wherever it can; the adapter is reported as a colour one.
int16_t get_monitor() {
  return 1;
}

void set_monitor(int kind, unsigned segment) {
  unsigned& selected = platform::screen().video_segment;
  if (kind == 0)
    selected = 0xB000;
  else if (kind == 1)
    selected = 0xB800;
  else if (kind == 2)
    selected = segment;
}

unsigned video_segment() {
  return platform::screen().video_segment;
}

void set_ctype(int start, int end) {
  platform::ScreenBuffer& s = platform::screen();
  const auto new_start = static_cast<uint8_t>(start);
  const auto new_end = static_cast<uint8_t>(end);
  if (s.cursor_start == new_start && s.cursor_end == new_end) return;
  s.cursor_start = new_start;
  s.cursor_end = new_end;
  s.dirty = true;
}
