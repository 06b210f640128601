// Every screen below the frame: the two menus, the operations' screens and the two
// information panels they share.
#include "console/scrhndlr.h"

#include <cstring>

#include "console/misc.h"
#include "console/xferfunc_screen.h"
#include "console/zarnxu_frame.h"
#include "shell/state.h"

namespace {

constexpr int kNormal = 7;
constexpr int kHighlight = 0x70;
constexpr int kPanel = 6;
constexpr int kTextOwnFigures = 141;

void label(int n, int row, int col) {
  dxprint(text(n), row, col, kNormal);
}

// The progress line of a transfer screen; the status word and the clock go between.
void progress_labels() {
  label(31, 11, 2);
  label(32, 11, 39);
  label(33, 11, 59);
}

// Drive, directory and port labels of the read and write screens.
void target_labels() {
  label(29, 11, 2);
  label(30, 11, 12);
  label(68, 11, 58);
}

// After the size and address on row 9: the mark that they are the operator's figures of an
// accepted memory allocation change, not the terminal's.
void allocation_mark() {
  if (pos_mem_and_adr_change == 1) dxprint(text(kTextOwnFigures), 9, 74, kNormal);
}

// Paints one item of a menu row: highlighted or normal.
void paint_item(const char* item, int col, bool highlighted) {
  dxprint(item, 5, col, highlighted ? kHighlight : kNormal);
}

// A two-item menu row: the second item two blank columns after the first.
void paint_two_items(int first, int second, int16_t highlighted) {
  const char* a = text(first);
  paint_item(a, 2, highlighted == 1);
  paint_item(text(second), static_cast<int>(std::strlen(a)) + 4, highlighted == 2);
}

void draw_main_menu(int16_t item) {
  draw_screen_title(1);
  if (item < 1 || item > 4) return;
  static constexpr int kItems[4] = {9, 11, 13, 17};
  static constexpr int kCols[4] = {2, 12, 25, 42};
  static constexpr int kPrompts[4] = {10, 12, 15, 18};
  for (int i = 0; i < 4; ++i) paint_item(text(kItems[i]), kCols[i], item == i + 1);
  paint_prompt(text(kPrompts[item - 1]));
}

void draw_sub_menu(int16_t item) {
  draw_screen_title(2);
  if (item < 1 || item > 2) return;
  paint_two_items(9, 22, item);
  paint_prompt(text(item == 1 ? 10 : 23));
}

}  // namespace

void draw_operation_screen(int16_t screen_no, int16_t field_to_highlight) {
  switch (screen_no) {
    case 3:
      paint_prompt(text(26));
      label(27, 9, 2);
      label(28, 9, 35);
      allocation_mark();
      target_labels();
      draw_pos_info_window();
      break;
    case 4:
      paint_prompt(text(34));
      clear_line(11);
      progress_labels();
      draw_pos_info_window();
      break;
    case 7: {
      if (field_to_highlight != 1 && field_to_highlight != 2) break;
      const char* first = text(41);
      dxprint(first, 5, 2, field_to_highlight == 1 ? kHighlight : kNormal);
      dxprint(text(43), 5, static_cast<int>(std::strlen(first)) + 4,
              field_to_highlight == 2 ? kHighlight : kNormal);
      paint_prompt(text(field_to_highlight == 1 ? 42 : 44));
      break;
    }
    case 9:
      paint_prompt(text(46));
      label(90, 10, 2);
      label(91, 10, 35);
      draw_pos_info_window();
      draw_screen_title(9);
      break;
    case 10:
      paint_prompt(text(48));
      label(90, 9, 2);
      dxprint(transfer_size, 9, 25, kNormal);
      label(91, 9, 35);
      dxprint(transfer_start_adr, 9, 67, kNormal);
      allocation_mark();
      target_labels();
      draw_screen_title(10);
      break;
    case 13:
      paint_prompt(text(34));
      dxprint(scale_size, 9, 25, kNormal);
      dxprint(transfer_start_adr, 9, 67, kNormal);
      progress_labels();
      draw_file_info_during_xfer();
      draw_pos_info_window();
      break;
    case 15:
      paint_prompt(text(16));
      label(93, 11, 2);
      draw_screen_title(15);
      break;
    default:  // no screen of an operation has this number
      break;
  }
}

void draw_screen(int16_t screen_no, int16_t field_to_highlight) {
  clear_line(5);
  clear_line(6);
  cursor_off();
  if (screen_no == 1)
    draw_main_menu(field_to_highlight);
  else if (screen_no == 2)
    draw_sub_menu(field_to_highlight);
  else
    draw_operation_screen(screen_no, field_to_highlight);
  if (screen_no >= 0 && screen_no < 16) dxprint(scr_id_ptr[screen_no], 25, 74, kNormal);
}

void draw_pos_info_window() {
  dbox(13, 56, 22, 79, kPanel, kPanel, 1);
  dxprint("                 ", 13, 60, kNormal);
  dxprint("POS Information", 13, 61, kNormal);
  dxprint("RAM Size :     ", 15, 57, kNormal);
  dxprint("Database       ", 17, 57, kNormal);
  dxprint("Memory Size :  ", 18, 57, kNormal);
  dxprint("Database       ", 20, 57, kNormal);
  dxprint("Start Address :", 21, 57, kNormal);
  dxprint(memory_size, 15, 74, kNormal);
  dxprint(program_size, 18, 74, kNormal);
  dxprint(memory_start_adr, 21, 73, kNormal);
}

void draw_file_info_during_xfer() {
  clear_window(24, 1, 24, 50);
  char line[45] = "";
  if (window_ptr >= 0 && window_ptr < 10 && file_info[window_ptr] != nullptr) {
    std::strncpy(line, file_info[window_ptr], sizeof line - 1);
    line[sizeof line - 1] = '\0';
  }
  dxprint("File Info: ", 25, 2, kNormal);
  dxprint(line, 25, 14, kNormal);
}
