// The questions before a write: take the file's or the terminal's value (size, start
// address), or confirm the write; and the yes-or-no questions of the same family.
#include "screens/write_questions.h"

#include <cstring>

#include "console/attributes.h"
#include "console/beep.h"
#include "console/cells.h"
#include "console/choice_question.h"
#include "console/cursor_and_drive.h"
#include "console/frame.h"
#include "console/keys.h"
#include "console/screen_layout.h"
#include "state/figure_texts.h"
#include "state/program_state.h"
#include "state/text_numbers.h"

using namespace texts;

namespace {

// The blinking attribute marks the value that the highlighted choice would take. The file's value
// blinks in reverse because its row in the list is already painted reverse, and the terminal's
// value blinks in normal.
constexpr int kBlinkReverse = 0xF0;
constexpr int kBlinkNormal = 0x87;

using layout::kFirstCol;
using layout::kItemGap;
using layout::kLastCol;
using layout::kMessageRow;
using layout::kTextCol;
using layout::question::kChoiceRow;
using layout::question::kExplainRow;
// The terminal's figures stand on the write screen's figures row, the file's on its line of
// the file list.
constexpr int kTerminalRow = layout::target::kFiguresRow;
constexpr int kTerminalSizeColumn = layout::target::kSize.col;
constexpr int kTerminalAdrColumn = layout::target::kAdr.col;
constexpr int kListFirstRow = layout::file_list::kFirstRow;
constexpr int kListSizeColumn = layout::file_list::kSizeCol;
constexpr int kListAdrColumn = layout::file_list::kAdrCol;

// This is a byte count that callers add to a column, so the choices line up only while each
// character takes one byte and one cell.
int text_length(int n) {
  return static_cast<int>(std::strlen(text(n)));
}

// The selected file's value and the terminal's value of a size (kind 0) or start-address
// (kind 1) question, as shown, with their places on the screen.
struct Values {
  FigureText file;
  int file_row;
  int file_column;
  FigureText terminal;
  // No row is kept for the terminal's value because it is painted on kTerminalRow whichever file
  // is selected.
  int terminal_column;
};

// window_ptr serves both as index into the file arrays and as row offset, so entry 3 is read from
// file_size[3] and painted three rows below kListFirstRow. A kind other than 0 is taken as the
// start address.
Values values_of(int16_t kind) {
  const int row = kListFirstRow + window_ptr;
  if (kind == 0) {
    return {size_text(file_size[window_ptr]), row, kListSizeColumn, size_text(transfer_size),
            kTerminalSizeColumn};
  }
  return {address_text(file_start_adr[window_ptr]), row, kListAdrColumn,
          address_text(transfer_start_adr), kTerminalAdrColumn};
}

// Repaints both pairs of figures, not just the pair asked about, which ends the blinking left by
// the choice highlighted before.
void paint_values_normal() {
  const int row = kListFirstRow + window_ptr;
  dxprint(size_text(file_size[window_ptr]).c_str(), row, kListSizeColumn, kAttrReverse);
  dxprint(address_text(file_start_adr[window_ptr]).c_str(), row, kListAdrColumn, kAttrReverse);
  dxprint(size_text(transfer_size).c_str(), kTerminalRow, kTerminalSizeColumn, kAttrNormal);
  dxprint(address_text(transfer_start_adr).c_str(), kTerminalRow, kTerminalAdrColumn, kAttrNormal);
}

int attr_for(int16_t field, int16_t choice) {
  return field == choice ? kAttrReverse : kAttrNormal;
}

void draw_three_choices(int16_t kind, int16_t field) {
  clear_line(kExplainRow);
  paint_values_normal();

  // The kind is added to a text number, so the size wording and the start-address wording must
  // keep adjacent numbers: kind 0 gives kTextTakeFile itself, kind 1 the text after it. The
  // explanations below rely on the same order.
  const int choice1 = kTextTakeFile + kind;
  const int choice2 = kTextTakeTerminal + kind;
  // Columns follow from the text lengths: a first choice of 10 characters puts the second at
  // kTextCol + 10 + kItemGap.
  const int c2 = kTextCol + text_length(choice1) + kItemGap;
  dxprint(text(choice1), kChoiceRow, kTextCol, attr_for(field, 1));
  dxprint(text(choice2), kChoiceRow, c2, attr_for(field, 2));
  dxprint(text(kTextCancel), kChoiceRow, c2 + text_length(choice2) + kItemGap, attr_for(field, 3));

  const Values v = values_of(kind);
  if (field == 1) {
    const int explain = kTextFileExplain + kind;
    dxprint(text(explain), kExplainRow, kTextCol, kAttrNormal);
    dxprint(v.file.c_str(), kExplainRow, kTextCol + text_length(explain) + 1, kAttrNormal);
    dxprint(v.file.c_str(), v.file_row, v.file_column, kBlinkReverse);
    dxprint(v.terminal.c_str(), kTerminalRow, v.terminal_column, kAttrNormal);
  } else if (field == 2) {
    const int explain = kTextTerminalExplain + kind;
    dxprint(text(explain), kExplainRow, kTextCol, kAttrNormal);
    dxprint(v.terminal.c_str(), kExplainRow, kTextCol + text_length(explain) + 1, kAttrNormal);
    dxprint(v.terminal.c_str(), kTerminalRow, v.terminal_column, kBlinkNormal);
    dxprint(v.file.c_str(), v.file_row, v.file_column, kAttrReverse);
  } else {
    dxprint(text(kTextCancelExplain), kExplainRow, kTextCol, kAttrNormal);
    paint_values_normal();
  }
}

void draw_two_choices_line(const char* question, int16_t field) {
  dxprint(text(kTextYes), kChoiceRow, kTextCol, attr_for(field, 1));
  dxprint(text(kTextNo), kChoiceRow, kTextCol + text_length(kTextYes) + kItemGap,
          attr_for(field, 2));
  dxprint(question, kExplainRow, kTextCol, kAttrNormal);
}

void draw_two_choices(int question, int16_t field) {
  draw_two_choices_line(text(question), field);
}

// Also wipes the message row, so a message that must outlast the question has to be shown after
// this call.
void clear_question() {
  clear_line(kMessageRow);
  clear_window(kChoiceRow, kFirstCol, kExplainRow, kLastCol);
}

// Yes (Y, or Enter on Yes) 1, no (N, Esc, F1, Up, or Enter on No) 0.
int16_t ask_yes_no(int question) {
  beep(1, 1);
  clear_window(kChoiceRow, kFirstCol, kExplainRow, kLastCol);
  const int16_t result = ask_two_choices([question](int16_t c) { draw_two_choices(question, c); },
                                         {false, true, true});
  clear_question();
  return result;
}

}  // namespace

// Kinds 0 and 1 have three choices; another kind is a yes-or-no question whose text number is
// kTextQuestion plus the kind.
void draw_override_screen(int16_t attribute, int16_t field) {
  if (attribute == 0 || attribute == 1) {
    draw_three_choices(attribute, field);
  } else {
    draw_two_choices(kTextQuestion + attribute, field);
  }
}

// For callers that need only go on or cancel: file (1) and terminal (2) both become 1.
int16_t process_override(int16_t attribute) {
  return process_override_choice(attribute) != 0 ? 1 : 0;
}

// Returns 1 for the file's value, 2 for the terminal's and 0 for cancel. The answer also takes
// effect through shared state: a size goes into scale_size, leaving transfer_size alone, while the
// file's address overwrites transfer_start_adr, which DownloadScope puts back when the download
// ends.
int16_t process_override_choice(int16_t attribute) {
  beep(1, 1);
  dxprint(text(kTextSizePrompt + attribute), kMessageRow, kTextCol, kAttrReverse);
  clear_window(kChoiceRow, kFirstCol, kExplainRow, kLastCol);
  int16_t field = 1;
  draw_override_screen(attribute, field);

  int16_t result = 0;
  for (bool answered = false; !answered;) {
    int k = wait();
    // Enter and Down become the letter of the highlighted choice, so they run the same case as
    // typing it.
    if (k == key::kEnter || k == key::kDown) k = field == 1 ? 'F' : field == 2 ? 'T' : 'C';
    switch (k) {
      case key::kRight:
        // The highlight wraps, 3 to 1 here and 1 to 3 for Left. Moving it only redraws; nothing is
        // stored until a choice is made.
        field = field == 3 ? 1 : static_cast<int16_t>(field + 1);
        draw_override_screen(attribute, field);
        break;
      case key::kLeft:
        field = field == 1 ? 3 : static_cast<int16_t>(field - 1);
        draw_override_screen(attribute, field);
        break;
      case 'F':
      case 'f':
        if (attribute == 0)
          scale_size = file_size[window_ptr];
        else
          transfer_start_adr = file_start_adr[window_ptr];
        result = 1;
        answered = true;
        break;
      case 'T':
      case 't':
        if (attribute == 0) {
          // With 512 K set for the terminal and a 256 K file the choice is refused; equal sizes
          // pass. The refusal returns 0 like a cancel, with scale_size unchanged.
          if (kb_of(transfer_size) > file_size[window_ptr]) {
            // The terminal would be sent more than the file holds.
            dxprint(size_text(transfer_size).c_str(), kTerminalRow, kTerminalSizeColumn,
                    kAttrNormal);
            // This return skips the clearing after the loop, so the question is taken down here,
            // before the error message goes up.
            clear_question();
            error(ErrorKind::kMessage, kTextTerminalTooLarge);
            return 0;
          }
          scale_size = transfer_size;
        }
        // For an address nothing is stored, since transfer_start_adr already holds the terminal's
        // value.
        result = 2;
        answered = true;
        break;
      case 'C':
      case 'c':
      case key::kEsc:
      case key::kF1:
      case key::kUp:
        result = 0;
        answered = true;
        break;
      default:
        beep(1, 1);
        break;
    }
  }
  clear_question();
  return result;
}

int16_t ask_yes_no_line(const char* question) {
  beep(1, 1);
  // The message row is left alone until the answer, because write_into_other_terminal has just put
  // the image's figures there for the operator to compare.
  clear_window(kChoiceRow, kFirstCol, kExplainRow, kLastCol);
  const int16_t result = ask_two_choices(
      [question](int16_t c) { draw_two_choices_line(question, c); }, {false, true, true});
  clear_question();
  return result;
}

int16_t process_confirmation(int16_t db_prompt) {
  // Offsets 4 and 5 lie in the same run of texts that draw_override_screen indexes by kind, so
  // renumbering those texts affects both.
  return ask_yes_no(kTextQuestion + (db_prompt != 0 ? 4 : 5));
}
