// Every screen below the frame: the two menus, the operations' screens and the two
// information panels they share.
#include "console/scrhndlr.h"

#include <cstring>

#include "console/attributes.h"
#include "console/misc.h"
#include "console/screen_numbers.h"
#include "console/text_numbers.h"
#include "console/xferfunc_screen.h"
#include "console/zarnxu_frame.h"
#include "state/program_state.h"

using namespace texts;

namespace {

void label(int n, int row, int col) {
  dxprint(text(n), row, col, kAttrNormal);
}

// The progress line of a transfer screen; the status word and the clock go between.
void progress_labels() {
  label(kTextTransferStatus, 11, 2);
  label(kTextElapsed, 11, 39);
  label(kTextMinSec, 11, 59);
}

// Drive, directory and port labels of the read and write screens.
void target_labels() {
  label(kTextDrive, 11, 2);
  label(kTextDirectory, 11, 12);
  label(kTextComPortLabel, 11, 58);
}

// After the size and address on row 9: the mark that they are the operator's figures of an
// accepted memory allocation change, not the terminal's.
void allocation_mark() {
  // Only the value 1 paints the mark. Any other value leaves the cells as they are, so a mark
  // already on the row is not taken away here.
  if (pos_mem_and_adr_change == 1) dxprint(text(kTextOwnFigures), 9, 74, kAttrNormal);
}

// Paints one item of a menu row: highlighted or normal.
void paint_item(const char* item, int col, bool highlighted) {
  dxprint(item, 5, col, highlighted ? kAttrReverse : kAttrNormal);
}

// A two-item menu row: the second item two blank columns after the first.
void paint_two_items(int first, int second, int16_t highlighted) {
  // The column of the second item follows from the length of the first, which starts at column 2:
  // a first item of 4 characters fills columns 2 to 5, columns 6 and 7 stay blank and the second
  // starts at 4 + 4 = 8.
  const char* a = text(first);
  paint_item(a, 2, highlighted == 1);
  paint_item(text(second), static_cast<int>(std::strlen(a)) + 4, highlighted == 2);
}

// Items count from 1. The title is painted before the range check, so a number outside 1 to 4
// still gives the title, but no items, and leaves the kept prompt in sav_text alone.
void draw_main_menu(int16_t item) {
  draw_screen_title(kScreenMainMenu);
  if (item < 1 || item > 4) return;
  static constexpr int kItems[4] = {kTextSaveItem, kTextRestoreItem, kTextComPortItem,
                                    kTextExitItem};
  static constexpr int kCols[4] = {2, 12, 25, 42};
  static constexpr int kPrompts[4] = {kTextSaveItemHint, kTextRestoreItemHint, kTextComPortItemHint,
                                      kTextExitItemHint};
  // Every item is repainted, not just the highlighted one, so the item highlighted before goes
  // back to normal.
  for (int i = 0; i < 4; ++i) paint_item(text(kItems[i]), kCols[i], item == i + 1);
  paint_prompt(text(kPrompts[item - 1]));
}

void draw_sub_menu(int16_t item) {
  draw_screen_title(kScreenSaveMenu);
  if (item < 1 || item > 2) return;
  paint_two_items(kTextSaveItem, kTextChangeItem, item);
  paint_prompt(text(item == 1 ? kTextSaveItemHint : kTextChangeItemHint));
}

}  // namespace

// Paints only what belongs to the given screen and does not clear rows 5 and 6; draw_screen does
// that before it calls here. Screens 3, 4, 7 and 13 do not paint a title, so the one already on
// row 3 stays.
void draw_operation_screen(int16_t screen_no, int16_t field_to_highlight) {
  switch (screen_no) {
    case kScreenReadParms:
      paint_prompt(text(kTextReadPrompt));
      label(kTextSizeToRead, 9, 2);
      label(kTextStartAddress, 9, 35);
      allocation_mark();
      target_labels();
      draw_pos_info_window();
      break;
    case kScreenReading:
      paint_prompt(text(kTextTransferKeys));
      // The read-parameters screen has its drive, directory and port on this same row. Without the
      // clearing, their remains would show between the progress labels.
      clear_line(11);
      progress_labels();
      draw_pos_info_window();
      break;
    case kScreenSaveQuestion: {
      // With no valid choice there is neither a highlight nor a hint to show, so the choices and
      // the kept prompt are left alone.
      if (field_to_highlight != 1 && field_to_highlight != 2) break;
      const char* first = text(kTextYesSave);
      dxprint(first, 5, 2, field_to_highlight == 1 ? kAttrReverse : kAttrNormal);
      dxprint(text(kTextNotYet), 5, static_cast<int>(std::strlen(first)) + 4,
              field_to_highlight == 2 ? kAttrReverse : kAttrNormal);
      paint_prompt(text(field_to_highlight == 1 ? kTextYesSaveHint : kTextNotYetHint));
      break;
    }
    case kScreenChangeMemory:
      paint_prompt(text(kTextChangePrompt));
      label(kTextMemorySize, 10, 2);
      label(kTextStartAddressHex, 10, 35);
      draw_pos_info_window();
      draw_screen_title(kScreenChangeMemory);
      break;
    case kScreenWrite:
      paint_prompt(text(kTextWritePrompt));
      label(kTextMemorySize, 9, 2);
      dxprint(transfer_size, 9, 25, kAttrNormal);
      label(kTextStartAddressHex, 9, 35);
      dxprint(transfer_start_adr, 9, 67, kAttrNormal);
      allocation_mark();
      target_labels();
      draw_screen_title(kScreenWrite);
      break;
    case kScreenWriting:
      paint_prompt(text(kTextTransferKeys));
      // Only the two figures are painted here, at the columns where the write screen puts its own;
      // their labels on row 9 come from that screen.
      dxprint(scale_size, 9, 25, kAttrNormal);
      dxprint(transfer_start_adr, 9, 67, kAttrNormal);
      progress_labels();
      draw_file_info_during_xfer();
      draw_pos_info_window();
      break;
    case kScreenPort:
      paint_prompt(text(kTextPortPrompt));
      label(kTextPortNumber, 11, 2);
      draw_screen_title(kScreenPort);
      break;
    default:  // no screen of an operation has this number
      break;
  }
}

// Rows 5 and 6 are cleared first because items and prompts differ in length. A number without a
// case, such as 5, still clears them and paints its identifier, "RPM4".
void draw_screen(int16_t screen_no, int16_t field_to_highlight) {
  clear_line(5);
  clear_line(6);
  cursor_off();
  if (screen_no == kScreenMainMenu)
    draw_main_menu(field_to_highlight);
  else if (screen_no == kScreenSaveMenu)
    draw_sub_menu(field_to_highlight);
  else
    draw_operation_screen(screen_no, field_to_highlight);
  // The number is used as an index, so 15 is the last one accepted. init_screen_ids must have
  // filled scr_id_ptr before the first call.
  if (screen_no >= 0 && screen_no < kScreenCount)
    dxprint(scr_id_ptr[screen_no], 25, 74, kAttrNormal);
}

void draw_pos_info_window() {
  // The box comes first: the blanks then open a gap in its top line, and the title goes into that
  // gap one column further in.
  dbox(13, 56, 22, 79, kAttrPanel, kAttrPanel, 1);
  dxprint("                 ", 13, 60, kAttrNormal);
  dxprint("POS Information", 13, 61, kAttrNormal);
  dxprint("RAM Size :     ", 15, 57, kAttrNormal);
  dxprint("Database       ", 17, 57, kAttrNormal);
  dxprint("Memory Size :  ", 18, 57, kAttrNormal);
  dxprint("Database       ", 20, 57, kAttrNormal);
  dxprint("Start Address :", 21, 57, kAttrNormal);
  dxprint(memory_size, 15, 74, kAttrNormal);
  // The figure under "Database Memory Size" is program_size; memory_size is the RAM size above it.
  dxprint(program_size, 18, 74, kAttrNormal);
  dxprint(memory_start_adr, 21, 73, kAttrNormal);
}

void draw_file_info_during_xfer() {
  clear_window(24, 1, 24, 50);
  char line[45] = "";
  // An index outside 0 to 9 or an empty slot leaves the line empty, so the label stands alone.
  if (window_ptr >= 0 && window_ptr < 10 && file_info[window_ptr] != nullptr) {
    // At most 44 characters are taken. From column 14 they end at column 57, short of the screen
    // identifier at column 74.
    std::strncpy(line, file_info[window_ptr], sizeof line - 1);
    line[sizeof line - 1] = '\0';
  }
  dxprint("File Info: ", 25, 2, kAttrNormal);
  dxprint(line, 25, 14, kAttrNormal);
}
