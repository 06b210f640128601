// Memory allocation change. The terminal is asked once; the operator may replace its figures
// by another size and start address, which then stay in force for the following reads and
// writes (they skip the terminal query) until this screen is left with F1 or Esc.
#include "screens/memory_change.h"

#include <array>
#include <cstdint>
#include <cstdio>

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

constexpr int kRow = layout::change_memory::kRow;
constexpr int kSizeCol = layout::change_memory::kSize.col,
              kAdrCol = layout::change_memory::kAdr.col;

// Directions 1 Left, 2 Right, 3 Up, 4 Down; returns the field that becomes current.
int16_t process_arrow_for_cm(Arrow direction, int16_t current_field) {
  if (direction == Arrow::kLeft || direction == Arrow::kRight) return current_field == 1 ? 2 : 1;
  beep(1, 1);
  return current_field;
}

}  // namespace

void process_change_memory() {
  save_size = transfer_size;
  save_start_adr = transfer_start_adr;
  // A query that failed after the terminal's figures arrived leaves them in place: they are
  // the terminal's latest word on its memory.
  if (!show_figures(true, {layout::change_memory::kSize, layout::change_memory::kAdr, true, false}))
    return;
  draw_pos_info_window();
  update_mem_change_parms();
}

namespace {

// What the two fields show while the operator edits them, made before the field screen that
// edits them: the size's four digits and the K; the address's five digits and the H (or six
// digits).
struct ChangeFields {
  char size_field_[7] = "";
  char adr_field_[7] = "";
  // Field 1 (the four size digits; the K stays) or field 2 (the five address digits; the
  // H stays).
  const std::array<ScreenField, 2> edited_{
      {{size_field_, 4, 2, kRow, kSizeCol}, {adr_field_, 5, 4, kRow, kAdrCol}}};
};

// Size and start address; F7 puts them in force, F1 and Esc go back to the terminal's. The
// figures are numbers in the program state; the two fields show them while the operator
// edits, and a completed field is taken back into its number.
class ChangeScreen : private ChangeFields, public ParameterScreen {
 public:
  ChangeScreen()
      : ParameterScreen(edited_.data(), FieldOwner::kChangeMemory,
                        {{transfer_size, save_size}, {transfer_start_adr, save_start_adr}}) {
    show_size();
    std::snprintf(adr_field_, sizeof adr_field_, "%s", address_text(transfer_start_adr).c_str());
  }
  void paint(int16_t field) override { draw_updated_cm_screen(field); }
  int16_t after_edit(int16_t field, bool opening) override {
    if (opening || field == 1) return after_size_entry();
    // Typed in, an address is five digits and the H, even over a start of six digits that
    // the terminal gave (one no request reaches). The editor took the digits in upper case.
    adr_field_[5] = 'H';
    adr_field_[6] = '\0';
    transfer_start_adr = address_text_value(adr_field_);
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
  void show_size() {
    std::snprintf(size_field_, sizeof size_field_, "%s", size_text(transfer_size).c_str());
  }
  // A completed size is checked; a refused one gives way to the last size that passed, which
  // is the one transfer_size still holds.
  int16_t after_size_entry() {
    draw_updated_cm_screen(1);
    const int32_t typed = size_text_kb(size_field_);
    if (check_mem_size(typed) == 1) {
      transfer_size = typed;
      return 2;
    }
    show_size();
    return 1;
  }
  void draw_updated_cm_screen(int16_t field_to_highlight) {
    dxprint(size_field_, kRow, kSizeCol, field_to_highlight == 1 ? kAttrReverse : kAttrNormal);
    dxprint(adr_field_, kRow, kAdrCol, field_to_highlight == 2 ? kAttrReverse : kAttrNormal);
    locate_cursor(kRow, field_to_highlight == 1 ? kSizeCol : kAdrCol);
    cursor_on();
  }
};

}  // namespace

void update_mem_change_parms() {
  ChangeScreen screen;
  run_field_screen(screen);
}
