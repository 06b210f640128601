// What the terminal's keys become: the codes every screen reads with wait().
#include "platform/terminal_host.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <memory>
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

namespace {

// Ctrl-Home and Ctrl-End have no curses names: each host run gives them the codes it
// defined, and only those codes become the keys.
TEST(TerminalKeys, CtrlHomeAndEndByTheCodesTheHostDefined) {
  const platform::ExtraKeyCodes defined{KEY_MAX + 100, KEY_MAX + 101};
  EXPECT_EQ(platform::translate_curses_key(KEY_CODE_YES, KEY_MAX + 100, defined), -0x77);
  EXPECT_EQ(platform::translate_curses_key(KEY_CODE_YES, KEY_MAX + 101, defined), -0x75);
  // Without them the same codes are keys the PC keyboard has no code for.
  EXPECT_EQ(platform::translate_curses_key(KEY_CODE_YES, KEY_MAX + 100), 255);
}

class NamedHost final : public platform::Host {
 public:
  int64_t mono_ms() override { return 0; }
  int64_t calendar_seconds() override { return 0; }
  platform::Date today() override { return {1996, 3, 7}; }
  int poll_key() override { return 0; }
  unsigned wait(int64_t, unsigned) override { return 0; }
  void bell() override {}
  [[noreturn]] void exit_program(int status) override { std::exit(status); }
};

// A host is in force while it is held, and the one before it comes back after, however deep.
TEST(InstalledHost, HoldsItsHostAndGivesBackTheOneBefore) {
  platform::Host* const before = platform::current_host();
  auto outer_host = std::make_unique<NamedHost>();
  platform::Host* const outer_seen = outer_host.get();
  {
    const platform::InstalledHost outer(std::move(outer_host));
    EXPECT_EQ(platform::current_host(), outer_seen);
    {
      auto inner_host = std::make_unique<NamedHost>();
      platform::Host* const inner_seen = inner_host.get();
      const platform::InstalledHost inner(std::move(inner_host));
      EXPECT_EQ(&platform::host(), inner_seen);
    }
    EXPECT_EQ(platform::current_host(), outer_seen);
  }
  EXPECT_EQ(platform::current_host(), before);
}

}  // namespace
