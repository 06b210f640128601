// The keyboard, and its key codes as `wait` returns them: the character of an ordinary key,
// or 256 minus the PC scan code of an extended key.
#pragma once

#include <cstdint>

// Which arrow key moved the highlight, for the screens that move between fields or items.
enum class Arrow : int16_t { kLeft = 1, kRight = 2, kUp = 3, kDown = 4 };

namespace key {
inline constexpr int kBackspace = 8;
inline constexpr int kCtrlD = 4;
inline constexpr int kCtrlC = 3;
inline constexpr int kEnter = 13;
inline constexpr int kCtrlS = 19;
inline constexpr int kEsc = 27;
inline constexpr int kCtrlHome = 137;
inline constexpr int kCtrlEnd = 139;
inline constexpr int kPgDn = 175;
inline constexpr int kDown = 176;
inline constexpr int kEnd = 177;
inline constexpr int kRight = 179;
inline constexpr int kLeft = 181;
inline constexpr int kPgUp = 183;
inline constexpr int kUp = 184;
inline constexpr int kHome = 185;
inline constexpr int kF8 = 190;  // CONTINUE
inline constexpr int kF7 = 191;
inline constexpr int kF6 = 192;
inline constexpr int kF5 = 193;
inline constexpr int kF4 = 194;
inline constexpr int kF1 = 197;
// A character the keyboard cannot give as a key of its own (anything not ASCII): no screen
// accepts it, and it is no navigation or function key.
inline constexpr int kForeign = 255;
}  // namespace key

int16_t inkey();  // 0 none; character 1..255; minus the scan code for an extended key
// Sleeps until a key arrives; its 8-bit code. Ctrl-C, a Linux terminal's way out, comes as
// Esc, which leaves every screen that can be left.
int wait();
// As wait(), with Ctrl-C as itself: for the main menu and the title box, where it leaves
// the program.
int wait_keeping_ctrl_c();
// Sleeps until F8 (CONTINUE); every other key answers with the bell.
void wait_for_continue();
