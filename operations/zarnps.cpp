// Serial port setting. A typed digit is checked and the port opened at once, so a wrong choice
// shows while the operator is still on the screen; F7 accepts, F1/Esc keeps the old port.
#include "operations/zarnps.h"

#include <cstdint>

#include "console/console.h"
#include "console/keys.h"
#include "console/xferutil.h"
#include "serial/xfercomm.h"
#include "shell/state.h"

namespace {
constexpr int kRow = 11, kCol = 39;
constexpr int16_t kDigits = 2;     // field editor class
constexpr int16_t kOperation = 5;  // field editor rules of this screen
}  // namespace

void draw_updated_ps_screen() {
  dxprint(com_port, kRow, kCol, 0x70);
  locate_cursor(kRow, kCol);
  cursor_on();
}

void process_com_port() {
  dxprint(com_port, kRow, kCol, 0x70);
  update_com_parms();
}

void update_com_parms() {
  const char opened_with = com_port[0];
  for (;;) {
    uint8_t leaving_key = 0;
    // Each edit starts afresh: a key that ended the previous edit is not handed on.
    if (update_cur_field_parm(com_port, 1, 1, &leaving_key, 0, kDigits, kRow, kCol, kOperation) ==
        1) {
      if (check_com_port(com_port) == 0) com_port[0] = opened_with;
      draw_updated_ps_screen();
      continue;
    }
    switch (leaving_key) {
      case key::kF7:
        if (check_com_port(com_port) == 1) {
          clear_window(12, 1, 22, 80);
          return;
        }
        com_port[0] = opened_with;
        draw_updated_ps_screen();
        break;
      case key::kEsc:
      case key::kF1:
        com_port[0] = opened_with;
        return;
      default:  // Enter and the arrows change nothing here
        break;
    }
  }
}
