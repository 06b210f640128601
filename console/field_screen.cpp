// The key loop of the parameter screens.
#include "console/field_screen.h"

#include "console/field_editor.h"
#include "console/keys.h"

// Field numbers count from 1 and are not range-checked, so field 1 is fields_[0], and after_edit()
// and key() must leave the number within the table.
int16_t FieldScreen::edit(int16_t field, uint8_t* leaving_key, int first_key) {
  const ScreenField& f = fields_[field - 1];
  return update_cur_field_parm(f.buffer, f.length, field, leaving_key, first_key, f.type, f.row,
                               f.col, owner_);
}

bool FieldScreen::move_between_two(int key_code, int16_t& field,
                                   int16_t (*arrow)(Arrow direction, int16_t current_field)) {
  switch (key_code) {
    case key::kLeft:
    case key::kRight:
      field = arrow(key_code == key::kLeft ? Arrow::kLeft : Arrow::kRight, field);
      break;
    case key::kUp:
    case key::kDown:
      field = arrow(key_code == key::kUp ? Arrow::kUp : Arrow::kDown, field);
      break;
    case key::kEnter:
      field = field == 1 ? 2 : 1;
      break;
    default:
      // Neither the field nor the screen has changed here, so the caller can still give the key a
      // meaning of its own.
      return false;
  }
  paint(field);
  return true;
}

void run_field_screen(FieldScreen& screen) {
  int16_t field = 1;
  uint8_t leaving_key = 0;
  int key_code = 0;
  // Completing this first edit moves on to field 2, unless the screen overrides after_edit().
  if (screen.edit(1, &leaving_key, 0) == 1) {
    field = screen.after_edit(1, true);
    screen.paint(field);
    key_code = wait();
  } else {
    screen.opening_edit_left();
    key_code = leaving_key;
  }

  for (;;) {
    const FieldKey what = screen.key(key_code, field);
    if (what == FieldKey::kLeave) return;
    // Zero starts the next edit without a first character; after kEdit the key stays and goes into
    // `field`, which key() may just have changed.
    if (what == FieldKey::kHandled) key_code = 0;
    if (screen.edit(field, &leaving_key, key_code) == 1) {
      field = screen.after_edit(field, false);
      screen.paint(field);
      key_code = wait();
    } else {
      key_code = leaving_key;
    }
  }
}
