// What the terminal's keys become: the codes every screen reads with wait().
#include "platform/terminal_host.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "console/keys.h"

namespace {

// Checks how a curses read, given as a status and a code, is turned into the key code the program
// works with. Each row of the table holds one such pair and the expected result, and the single
// parameterised test feeds it to platform::translate_curses_key. No terminal is opened, because
// the translation is called directly with the values.
struct KeyCase {
  const char* name;
  // Says how to read code: with KEY_CODE_YES it is a curses key constant, with OK a character. The
  // two ranges overlap, so the number alone would be ambiguous: in ncurses KEY_F(1) is 0x109,
  // which is also a Unicode letter.
  int status;
  unsigned code;
  int wait_code;  // what wait() returns for it (the low byte of inkey), 0 = no key at all
};

class TerminalKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(TerminalKeys, BecomeThePcKeyCodes) {
  const KeyCase& c = GetParam();
  // Only the low byte is compared, so whatever the translation puts in the higher bits goes
  // unchecked here.
  EXPECT_EQ(platform::translate_curses_key(c.status, c.code) & 0xFF, c.wait_code) << c.name;
}

// Enter and Backspace have several rows because terminals send them either as a curses key or as a
// plain byte. KEY_F(12) expects kForeign rather than 0: a key without a code still counts as a key
// press, while a resize does not.
INSTANTIATE_TEST_SUITE_P(
    Table, TerminalKeys,
    ::testing::Values(KeyCase{"F1", KEY_CODE_YES, KEY_F(1), key::kF1},
                      KeyCase{"F5", KEY_CODE_YES, KEY_F(5), key::kF5},
                      KeyCase{"F6", KEY_CODE_YES, KEY_F(6), key::kF6},
                      KeyCase{"F7", KEY_CODE_YES, KEY_F(7), key::kF7},
                      KeyCase{"F8", KEY_CODE_YES, KEY_F(8), key::kF8},
                      KeyCase{"Up", KEY_CODE_YES, KEY_UP, key::kUp},
                      KeyCase{"Down", KEY_CODE_YES, KEY_DOWN, key::kDown},
                      KeyCase{"Left", KEY_CODE_YES, KEY_LEFT, key::kLeft},
                      KeyCase{"Right", KEY_CODE_YES, KEY_RIGHT, key::kRight},
                      KeyCase{"Home", KEY_CODE_YES, KEY_HOME, key::kHome},
                      KeyCase{"End", KEY_CODE_YES, KEY_END, key::kEnd},
                      KeyCase{"PgUp", KEY_CODE_YES, KEY_PPAGE, key::kPgUp},
                      KeyCase{"PgDn", KEY_CODE_YES, KEY_NPAGE, key::kPgDn},
                      KeyCase{"Backspace key", KEY_CODE_YES, KEY_BACKSPACE, key::kBackspace},
                      KeyCase{"DEL byte as Backspace", OK, 0x7F, key::kBackspace},
                      KeyCase{"keypad Enter", KEY_CODE_YES, KEY_ENTER, key::kEnter},
                      KeyCase{"Enter as CR", OK, '\r', key::kEnter},
                      KeyCase{"Enter as LF", OK, '\n', key::kEnter},
                      KeyCase{"Esc", OK, 27, key::kEsc}, KeyCase{"Ctrl-S", OK, 19, key::kCtrlS},
                      KeyCase{"Ctrl-D", OK, 4, key::kCtrlD}, KeyCase{"Ctrl-C", OK, 3, key::kCtrlC},
                      KeyCase{"letter", OK, 'e', 'e'},
                      // Not ASCII: one refused code, never a navigation or function key.
                      KeyCase{"e acute", OK, 0xE9, key::kForeign},
                      KeyCase{"euro sign", OK, 0x20AC, key::kForeign},
                      KeyCase{"a key the PC has no code for", KEY_CODE_YES, KEY_F(12),
                              key::kForeign},
                      KeyCase{"resize is no key", KEY_CODE_YES, KEY_RESIZE, 0},
                      KeyCase{"nothing read", ERR, 0, 0}),
    [](const ::testing::TestParamInfo<KeyCase>& param) {
      // GoogleTest does not accept spaces or hyphens in a test name, so "Ctrl-S" becomes "Ctrl_S".
      // Names that differ only in such characters would collide.
      std::string n;
      for (const char* p = param.param.name; *p != '\0'; ++p)
        n.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
      return n;
    });

}  // namespace
