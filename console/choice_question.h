// The two-choice questions (yes or no): Left/Right move the highlight, Enter/Down take the
// highlighted choice, Y and N answer at once; which other keys answer or move is the
// question's own.
#pragma once

#include <cstdint>

#include "console/beep.h"
#include "console/keys.h"

struct ChoiceKeys {
  bool ctrl_moves;  // Ctrl-S and Ctrl-D move the highlight as Left and Right do
  bool esc_is_no;   // Esc and F1 answer no
  bool up_is_no;    // Up answers no
};

// `paint(choice)` shows the question with choice 1 (yes) or 2 (no) highlighted; it is called
// first with 1. Every key that does nothing answers with the bell. Returns 1 yes, 0 no.
template <typename Paint>
int16_t ask_two_choices(Paint paint, ChoiceKeys keys) {
  int16_t choice = 1;
  paint(choice);
  for (;;) {
    const int k = wait();
    switch (k) {
      case 'Y':
      case 'y':
        return 1;
      case 'N':
      case 'n':
        return 0;
      case key::kEnter:
      case key::kDown:
        return choice == 1 ? 1 : 0;
      case key::kLeft:
      case key::kRight:
        choice = choice == 1 ? 2 : 1;
        paint(choice);
        break;
      case key::kCtrlS:
      case key::kCtrlD:
        if (!keys.ctrl_moves) {
          beep(1, 1);
          break;
        }
        choice = choice == 1 ? 2 : 1;
        paint(choice);
        break;
      case key::kEsc:
      case key::kF1:
        if (keys.esc_is_no) return 0;
        beep(1, 1);
        break;
      case key::kUp:
        if (keys.up_is_no) return 0;
        beep(1, 1);
        break;
      default:
        beep(1, 1);
        break;
    }
  }
}
