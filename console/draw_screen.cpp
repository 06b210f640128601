// Every screen below the frame: the two menus, the operations' screens and the two
// information panels they share.
#include "console/draw_screen.h"

#include <cstring>

#include "console/attributes.h"
#include "console/cells.h"
#include "console/cursor_and_drive.h"
#include "console/frame.h"
#include "console/screen_layout.h"
#include "console/screen_numbers.h"
#include "state/program_state.h"
#include "state/text_numbers.h"

using namespace texts;
using namespace layout;

namespace {

// The information panel of the terminal's figures, in the work area's lower right corner.
namespace pos_panel {
constexpr int kTop = 13, kLeft = 56, kBottom = 22, kRight = 79;
constexpr Place kTitleBlank{kTop, 60}, kTitle{kTop, 61};
constexpr int kLabelCol = 57;
constexpr int kRamRow = 15, kDatabaseRow = 17, kSizeRow = 18, kDatabase2Row = 20, kAdrRow = 21;
constexpr int kFigureCol = 74, kAdrCol = 73;
}  // namespace pos_panel

// The image's information while it is written: row 24 up to column 50 cleared, the line on
// the info row.
namespace file_panel {
constexpr int kClearLastCol = 50;
constexpr Place kLabel{kInfoRow, 2}, kLine{kInfoRow, 14};
}  // namespace file_panel

void label(int n, Place at) {
  dxprint(text(n), at.row, at.col, kAttrNormal);
}

// The progress line of a transfer screen; the status word and the clock go between.
void progress_labels() {
  label(kTextTransferStatus, progress::kStatusLabel);
  label(kTextElapsed, progress::kElapsedLabel);
  label(kTextMinSec, progress::kMinSecLabel);
}

// Drive, directory and port labels of the read and write screens.
void target_labels() {
  label(kTextDrive, target::kDriveLabel);
  label(kTextDirectory, target::kDirectoryLabel);
  label(kTextComPortLabel, target::kPortLabel);
}

// After the size and address on row 9: the mark that they are the operator's figures of an
// accepted memory allocation change, not the terminal's.
void allocation_mark() {
  if (pos_mem_and_adr_change == 1) label(kTextOwnFigures, target::kOwnFiguresMark);
}

// Paints one item of a menu row: highlighted or normal.
void paint_item(const char* item, int col, bool highlighted) {
  dxprint(item, kMenuRow, col, highlighted ? kAttrReverse : kAttrNormal);
}

// A two-item menu row: the second item kItemGap blank columns after the first.
void paint_two_items(int first, int second, int16_t highlighted) {
  const char* a = text(first);
  paint_item(a, kTextCol, highlighted == 1);
  paint_item(text(second), kTextCol + static_cast<int>(std::strlen(a)) + kItemGap,
             highlighted == 2);
}

void draw_main_menu(int16_t item) {
  draw_screen_title(kScreenMainMenu);
  if (item < 1 || item > 4) return;
  static constexpr int kItems[4] = {kTextSaveItem, kTextRestoreItem, kTextComPortItem,
                                    kTextExitItem};
  static constexpr int kCols[4] = {kTextCol, 12, 25, 42};
  static constexpr int kPrompts[4] = {kTextSaveItemHint, kTextRestoreItemHint, kTextComPortItemHint,
                                      kTextExitItemHint};
  for (int i = 0; i < 4; ++i) paint_item(text(kItems[i]), kCols[i], item == i + 1);
  paint_prompt(text(kPrompts[item - 1]));
}

void draw_sub_menu(int16_t item) {
  draw_screen_title(kScreenSaveMenu);
  if (item < 1 || item > 2) return;
  paint_two_items(kTextSaveItem, kTextChangeItem, item);
  paint_prompt(text(item == 1 ? kTextSaveItemHint : kTextChangeItemHint));
}

// Paints screens 3, 4, 7, 9, 10, 13 and 15.
void draw_operation_screen(int16_t screen_no, int16_t field_to_highlight) {
  switch (screen_no) {
    case kScreenReadParms:
      paint_prompt(text(kTextReadPrompt));
      label(kTextSizeToRead, target::kSizeLabel);
      label(kTextStartAddress, target::kAdrLabel);
      allocation_mark();
      target_labels();
      draw_pos_info_window();
      break;
    case kScreenReading:
      paint_prompt(text(kTextTransferKeys));
      clear_line(progress::kRow);
      progress_labels();
      draw_pos_info_window();
      break;
    case kScreenSaveQuestion: {
      if (field_to_highlight != 1 && field_to_highlight != 2) break;
      const char* first = text(kTextYesSave);
      dxprint(first, kMenuRow, kTextCol, field_to_highlight == 1 ? kAttrReverse : kAttrNormal);
      dxprint(text(kTextNotYet), kMenuRow,
              kTextCol + static_cast<int>(std::strlen(first)) + kItemGap,
              field_to_highlight == 2 ? kAttrReverse : kAttrNormal);
      paint_prompt(text(field_to_highlight == 1 ? kTextYesSaveHint : kTextNotYetHint));
      break;
    }
    case kScreenChangeMemory:
      paint_prompt(text(kTextChangePrompt));
      label(kTextMemorySize, change_memory::kSizeLabel);
      label(kTextStartAddressHex, change_memory::kAdrLabel);
      draw_pos_info_window();
      draw_screen_title(kScreenChangeMemory);
      break;
    case kScreenWrite:
      paint_prompt(text(kTextWritePrompt));
      label(kTextMemorySize, target::kSizeLabel);
      dxprint(size_text(transfer_size).c_str(), target::kSize.row, target::kSize.col, kAttrNormal);
      label(kTextStartAddressHex, target::kAdrLabel);
      dxprint(address_text(transfer_start_adr).c_str(), target::kAdr.row, target::kAdr.col,
              kAttrNormal);
      allocation_mark();
      target_labels();
      draw_screen_title(kScreenWrite);
      break;
    case kScreenWriting:
      paint_prompt(text(kTextTransferKeys));
      dxprint(size_text(scale_size).c_str(), target::kSize.row, target::kSize.col, kAttrNormal);
      dxprint(address_text(transfer_start_adr).c_str(), target::kAdr.row, target::kAdr.col,
              kAttrNormal);
      progress_labels();
      draw_file_info_during_xfer();
      draw_pos_info_window();
      break;
    case kScreenPort:
      paint_prompt(text(kTextPortPrompt));
      label(kTextPortNumber, port::kLabel);
      draw_screen_title(kScreenPort);
      break;
    default:  // no screen of an operation has this number
      break;
  }
}

}  // namespace

void draw_screen(int16_t screen_no, int16_t field_to_highlight) {
  clear_line(kMenuRow);
  clear_line(kPromptRow);
  cursor_off();
  if (screen_no == kScreenMainMenu)
    draw_main_menu(field_to_highlight);
  else if (screen_no == kScreenSaveMenu)
    draw_sub_menu(field_to_highlight);
  else
    draw_operation_screen(screen_no, field_to_highlight);
  if (screen_no >= 0 && screen_no < kScreenCount)
    dxprint(scr_id_ptr[screen_no], kInfoRow, kScreenIdCol, kAttrNormal);
}

void draw_pos_info_window() {
  using namespace pos_panel;
  dbox(kTop, kLeft, kBottom, kRight, kAttrPanel, kAttrPanel, 1);
  dxprint("                 ", kTitleBlank.row, kTitleBlank.col, kAttrNormal);
  dxprint("POS Information", kTitle.row, kTitle.col, kAttrNormal);
  dxprint("RAM Size :     ", kRamRow, kLabelCol, kAttrNormal);
  dxprint("Database       ", kDatabaseRow, kLabelCol, kAttrNormal);
  dxprint("Memory Size :  ", kSizeRow, kLabelCol, kAttrNormal);
  dxprint("Database       ", kDatabase2Row, kLabelCol, kAttrNormal);
  dxprint("Start Address :", kAdrRow, kLabelCol, kAttrNormal);
  dxprint(size_text(memory_size, kBlankSize).c_str(), kRamRow, kFigureCol, kAttrNormal);
  dxprint(size_text(program_size, kBlankSize).c_str(), kSizeRow, kFigureCol, kAttrNormal);
  dxprint(address_text(memory_start_adr, kBlankAddress).c_str(), kAdrRow, kAdrCol, kAttrNormal);
}

void draw_file_info_during_xfer() {
  clear_window(kMessageRow, kFirstCol, kMessageRow, file_panel::kClearLastCol);
  char line[45] = "";
  if (window_ptr >= 0 && window_ptr < 10 && file_info[window_ptr] != nullptr) {
    std::strncpy(line, file_info[window_ptr], sizeof line - 1);
    line[sizeof line - 1] = '\0';
  }
  dxprint("File Info: ", file_panel::kLabel.row, file_panel::kLabel.col, kAttrNormal);
  dxprint(line, file_panel::kLine.row, file_panel::kLine.col, kAttrNormal);
}
