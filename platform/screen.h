// The 80 x 25 text screen of record: one code page 437 character and one PC attribute per
// cell, and the cursor. Console routines write here; the terminal host shows it.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;
inline constexpr int kCells = kRows * kCols;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 7;
  bool operator==(const Cell&) const = default;
};

struct ScreenBuffer {
  std::array<Cell, kCells> cells{};
  int cursor_row = 1;  // 1-based
  int cursor_col = 1;
  uint8_t cursor_start = 6;  // scan lines; a start below the end shows the cursor
  uint8_t cursor_end = 7;
  // Set by whatever may have changed a cell or the cursor, cleared by the host once it shows
  // the screen as it stands: a wait knows whether there is anything to show without
  // comparing the cells.
  bool dirty = true;
  // The video memory the program selected for its adapter: B000h or B800h (or as set).
  unsigned video_segment = 0xB000;

  Cell& at(int row, int col) {
    dirty = true;
    return cells[(row - 1) * kCols + (col - 1)];
  }
  // Writes one cell; the screen counts as changed only when the cell does.
  void put(int index, Cell c) {
    if (cells[index] == c) return;
    cells[index] = c;
    dirty = true;
  }
  const Cell& at(int row, int col) const { return cells[(row - 1) * kCols + (col - 1)]; }
  bool cursor_visible() const { return cursor_start <= cursor_end && cursor_start < 0x20; }
};

ScreenBuffer& screen();

}  // namespace platform
