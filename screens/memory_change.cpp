// Memory allocation change. The terminal is asked once; the operator may replace its figures
// by another size and start address, which then stay in force for the following reads and
// writes (they skip the terminal query) until this screen is left with F1 or Esc.
#include "screens/memory_change.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "console/attributes.h"
#include "console/beep.h"
#include "console/cells.h"
#include "console/cursor_and_drive.h"
#include "console/draw_screen.h"
#include "console/field_editor.h"
#include "console/field_screen.h"
#include "console/keys.h"
#include "console/screen_layout.h"
#include "screens/parameter_screen.h"
#include "state/program_state.h"

namespace {

// Defined further down, in the order the screen uses them.
void draw_updated_cm_screen(int16_t field_to_highlight);

constexpr int kRow = layout::change_memory::kRow;
constexpr int kSizeCol = layout::change_memory::kSize.col,
              kAdrCol = layout::change_memory::kAdr.col;

// Field 1 (the four size digits; the K stays) or field 2 (the five address digits; the
// H stays).
const ScreenField kFields[2] = {{transfer_size, 4, 2, kRow, kSizeCol},
                                {transfer_start_adr, 5, 4, kRow, kAdrCol}};

// A completed size is checked; a refused one gives way to the last size that passed.
int16_t after_size_entry(char* last_good_size) {
  draw_updated_cm_screen(1);
  if (check_mem_size(transfer_size) == 1) {
    std::memcpy(last_good_size, transfer_size, sizeof transfer_size);
    return 2;
  }
  std::memcpy(transfer_size, last_good_size, sizeof transfer_size);
  return 1;
}

void upper_case(char* text) {
  for (char* p = text; *p != '\0'; ++p)
    *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
}

// Directions 1 Left, 2 Right, 3 Up, 4 Down; returns the field that becomes current.
int16_t process_arrow_for_cm(Arrow direction, int16_t current_field) {
  if (direction == Arrow::kLeft || direction == Arrow::kRight) return current_field == 1 ? 2 : 1;
  beep(1, 1);
  return current_field;
}

void draw_updated_cm_screen(int16_t field_to_highlight) {
  dxprint(transfer_size, kRow, kSizeCol, field_to_highlight == 1 ? kAttrReverse : kAttrNormal);
  dxprint(transfer_start_adr, kRow, kAdrCol, field_to_highlight == 2 ? kAttrReverse : kAttrNormal);
  locate_cursor(kRow, field_to_highlight == 1 ? kSizeCol : kAdrCol);
  cursor_on();
}

}  // namespace

void process_change_memory() {
  std::memcpy(save_size, transfer_size, sizeof save_size);
  std::memcpy(save_start_adr, transfer_start_adr, sizeof save_start_adr);
  // A query that failed after the terminal's figures arrived leaves them in place: they are
  // the terminal's latest word on its memory.
  if (!show_figures(true, {layout::change_memory::kSize, layout::change_memory::kAdr, true, false}))
    return;
  draw_pos_info_window();
  update_mem_change_parms();
}

namespace {

// Size and start address; F7 puts them in force, F1 and Esc go back to the terminal's.
class ChangeScreen : public ParameterScreen {
 public:
  ChangeScreen()
      : ParameterScreen(kFields, FieldOwner::kChangeMemory,
                        {{transfer_size, save_size}, {transfer_start_adr, save_start_adr}}) {
    std::memcpy(last_good_size_, transfer_size, sizeof last_good_size_);
  }
  void paint(int16_t field) override { draw_updated_cm_screen(field); }
  int16_t after_edit(int16_t field, bool opening) override {
    if (opening || field == 1) return after_size_entry(last_good_size_);
    upper_case(transfer_start_adr);
    // Typed in, an address is five digits and the H, even over a start of six digits that
    // the terminal gave (one no request reaches).
    transfer_start_adr[5] = 'H';
    transfer_start_adr[6] = '\0';
    return 1;
  }
  FieldKey key(int key_code, int16_t& field) override {
    if (move_between_two(key_code, field, process_arrow_for_cm)) return FieldKey::kHandled;
    switch (key_code) {
      case key::kF7:
        pos_mem_and_adr_change = 1;
        return FieldKey::kLeave;
      case key::kF1:
      case key::kEsc:
        pos_mem_and_adr_change = 0;
        put_back();
        return FieldKey::kLeave;
      default:
        return FieldKey::kEdit;
    }
  }

 private:
  char last_good_size_[sizeof transfer_size];
};

}  // namespace

void update_mem_change_parms() {
  ChangeScreen screen;
  run_field_screen(screen);
}
