// The field editor, the character classes, the memory size check and the name cutter.
#include "console/field_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "console/cells.h"
#include "console/cursor_and_drive.h"
#include "console/keys.h"
#include "state/program_state.h"
#include "support/fake_host.h"
#include "support/key_feeder.h"

using testing_support::attr_at;
using testing_support::FakeHost;
using testing_support::row_text;
using testing_support::run_program;

namespace {

// ---- Character classes ----

struct ClassCase {
  int16_t type;
  int key;
  bool accepted;
  int becomes;  // the key after the check
};

class CharacterClasses : public testing::TestWithParam<ClassCase> {};

// valid_alpha_key answers in three places: the return value is 1 for an accepted key, sound is 1
// for a refused one, and the key itself may be rewritten in place. The test looks at all three for
// one key.
TEST_P(CharacterClasses, AcceptRefuseAndConvert) {
  const ClassCase c = GetParam();
  uint8_t k = static_cast<uint8_t>(c.key);
  // 7 is neither of the two expected values, so the check below passes only if the function writes
  // the flag for accepted and refused keys alike.
  uint8_t sound = 7;
  EXPECT_EQ(valid_alpha_key(&k, c.type, &sound), c.accepted ? 1 : 0);
  EXPECT_EQ(sound, c.accepted ? 0 : 1);
  EXPECT_EQ(k, c.becomes);
}

// Many rows sit on the edge of a class: '@' is the code just below 'A', 0x7F the one just above
// '~', and 'g' the one just after 'f'. Type 6 refuses the run 0x2A to 0x2E ('*' to '.') and takes
// its neighbours ')' and '/'. Backspace counts as accepted under types 1 and 6 but is refused
// under 5 and 0, and the one key tried under type 7 is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, CharacterClasses,
    testing::Values(
        ClassCase{1, 'e', true, 'E'}, ClassCase{1, 'Z', true, 'Z'}, ClassCase{1, '1', false, '1'},
        ClassCase{1, '@', false, '@'}, ClassCase{1, key::kBackspace, true, key::kBackspace},
        ClassCase{2, '0', true, '0'}, ClassCase{2, '9', true, '9'}, ClassCase{2, 'a', false, 'a'},
        ClassCase{3, ' ', true, ' '}, ClassCase{3, '~', true, '~'}, ClassCase{3, 0x7F, false, 0x7F},
        ClassCase{3, key::kF1, false, key::kF1}, ClassCase{3, key::kForeign, false, key::kForeign},
        ClassCase{3, key::kEnter, false, key::kEnter}, ClassCase{4, 'f', true, 'F'},
        ClassCase{4, 'A', true, 'A'}, ClassCase{4, 'g', false, 'g'},
        ClassCase{5, key::kEnter, true, key::kEnter},
        ClassCase{5, key::kBackspace, false, key::kBackspace}, ClassCase{5, 'a', false, 'a'},
        ClassCase{6, ')', true, ')'}, ClassCase{6, '/', true, '/'}, ClassCase{6, '*', false, '*'},
        ClassCase{6, '+', false, '+'}, ClassCase{6, ',', false, ','}, ClassCase{6, '-', false, '-'},
        ClassCase{6, '.', false, '.'}, ClassCase{6, key::kBackspace, true, key::kBackspace},
        ClassCase{7, 'a', false, 'a'}, ClassCase{0, key::kBackspace, false, key::kBackspace}));

// ---- The field editor ----

struct FieldCase {
  // Also becomes the end of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  int16_t operation;
  int16_t field;
  int16_t length;
  int16_t type;
  // Handed to the editor as a key already pressed; 0 stands for none. With 'a' and an empty key
  // list the drive field is complete at once and holds "A".
  int start_key;
  std::vector<int> keys;
  // Must be exactly as long as the length column says, blanks included, because the test copies it
  // over a zeroed buffer and a shorter text would leave zero bytes inside the field.
  std::string before;  // the field's value before the edit
  // 1 when the field was completed, 0 when a leaving key ended the edit. In this table a row with
  // 0 also has a leaving key, and a row with 1 has none.
  int16_t result;
  std::string after;
  int leaving_key;  // what the key holder receives (0 when it is not written)
  int bells;
};
void PrintTo(const FieldCase& c, std::ostream* os) {
  *os << c.name;
}

std::string field_case_name(const testing::TestParamInfo<FieldCase>& info) {
  return info.param.name;
}

class FieldEditor : public testing::TestWithParam<FieldCase> {};

// Lays the old value and a guard byte in a buffer, queues the keys, runs one edit under
// run_program and then compares what the edit left behind: return value, field, leaving key, bells
// and cursor.
TEST_P(FieldEditor, EditsTheFieldAndReportsHowItWasLeft) {
  const FieldCase& c = GetParam();
  FakeHost host;
  char buffer[80];
  std::memset(buffer, 0, sizeof buffer);
  std::memcpy(buffer, c.before.data(), c.before.size());
  buffer[c.length] = '\0';
  buffer[c.length + 1] = '#';  // must survive: the editor writes exactly the field
  testing_support::KeyFeeder feeder(host);
  feeder.add(c.keys);
  uint8_t leaving = 0;
  int16_t result = -1;
  const int status = run_program([&] {
    // Mind the order: the call takes the length before the field number, while FieldCase lists
    // field before length. Both are int16_t, so the compiler would not notice a swap. The field
    // stands at row 11, column 23.
    result = update_cur_field_parm(buffer, c.length, c.field, &leaving, c.start_key, c.type, 11, 23,
                                   static_cast<FieldOwner>(c.operation));
  });
  ASSERT_EQ(status, 0) << "the edit did not end with the keys given";
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(c.length)), c.after);
  EXPECT_EQ(buffer[c.length], '\0');
  EXPECT_EQ(buffer[c.length + 1], '#');
  EXPECT_EQ(leaving, c.leaving_key);
  EXPECT_EQ(host.bells, c.bells);
  // The keys given must have been used up. A field that took its last character too early, or left
  // on a key it should have refused, would leave some behind.
  EXPECT_EQ(feeder.left(), 0u);
  EXPECT_FALSE(platform::screen().cursor_visible());  // shown during the edit only
}

const std::string kDir32 = std::string(32, ' ');
const std::string kOldDir = "OLD" + std::string(29, ' ');

// Two rows show how Esc depends on the field. In SizeEscAfterTypingBeeps the keys 6 and 4 are
// typed, Esc only rings the bell, and two zeros complete "6400". In AddressEscDropsTyping the same
// Esc after 6 and a leaves at once and "60000" is back. SizeEnterFormats shows Enter completing a
// partly typed size, with 64 moved to the right as "  64".
INSTANTIATE_TEST_SUITE_P(
    ByOperationAndField, FieldEditor,
    testing::Values(
        // Drive field: one letter completes it, made upper case.
        FieldCase{"DriveLetterCompletes", 2, 1, 1, 1, 0, {'e'}, "C", 1, "E", 0, 0},
        FieldCase{"DriveDigitRefused", 3, 1, 1, 1, 0, {'1', 'd'}, "C", 1, "D", 0, 1},
        FieldCase{"DriveStartKeyUsed", 2, 1, 1, 1, 'a', {}, "C", 1, "A", 0, 0},
        FieldCase{"LeavingStartKeyRefused", 2, 1, 1, 1, key::kUp, {'b'}, "C", 1, "B", 0, 1},
        FieldCase{"UpFirstLeavesUnchanged", 2, 1, 1, 1, 0, {key::kUp}, "C", 0, "C", key::kUp, 0},
        // Directory fields of the read and write screens keep what was typed.
        FieldCase{"ReadDirectoryThenDown",
                  2,
                  2,
                  32,
                  3,
                  0,
                  {'T', 'M', 'P', key::kDown},
                  kOldDir,
                  0,
                  ("TMP" + std::string(29, ' ')),
                  key::kDown,
                  0},
        FieldCase{"WriteDirectoryThenEnter",
                  3,
                  2,
                  32,
                  3,
                  'I',
                  {'M', 'G', key::kEnter},
                  kOldDir,
                  0,
                  ("IMG" + std::string(29, ' ')),
                  key::kEnter,
                  0},
        FieldCase{"DirectoryEscBeforeTyping",
                  3,
                  2,
                  32,
                  3,
                  0,
                  {key::kEsc},
                  kOldDir,
                  0,
                  kOldDir,
                  key::kEsc,
                  0},
        FieldCase{"DirectoryBackspaceEdits",
                  2,
                  2,
                  32,
                  3,
                  0,
                  {'A', 'B', key::kBackspace, 'C', key::kF7},
                  kOldDir,
                  0,
                  ("AC" + std::string(30, ' ')),
                  key::kF7,
                  0},
        FieldCase{"BackspaceAtStartBeeps",
                  2,
                  2,
                  32,
                  3,
                  0,
                  {key::kBackspace, 'X', key::kUp},
                  kDir32,
                  0,
                  ("X" + std::string(31, ' ')),
                  key::kUp,
                  1},
        // Memory size field of the memory allocation change: Enter completes it.
        FieldCase{
            "SizeEnterFormats", 1, 1, 4, 2, 0, {'6', '4', key::kEnter}, "1024", 1, "  64", 0, 0},
        FieldCase{"SizeTypedFull", 1, 1, 4, 2, 0, {'4', '0', '9', '6'}, " 512", 1, "4096", 0, 0},
        FieldCase{"SizeEscAfterTypingBeeps",
                  1,
                  1,
                  4,
                  2,
                  0,
                  {'6', '4', key::kEsc, '0', '0'},
                  " 512",
                  1,
                  "6400",
                  0,
                  1},
        FieldCase{"SizeEnterBeforeTyping",
                  1,
                  1,
                  4,
                  2,
                  0,
                  {key::kEnter},
                  " 512",
                  0,
                  " 512",
                  key::kEnter,
                  0},
        // Start address field: F1/Esc leave at once, whatever was typed.
        FieldCase{"AddressEscDropsTyping",
                  1,
                  2,
                  5,
                  4,
                  0,
                  {'6', 'a', key::kEsc},
                  "60000",
                  0,
                  "60000",
                  key::kEsc,
                  0},
        FieldCase{"AddressTypedFull",
                  1,
                  2,
                  5,
                  4,
                  0,
                  {'6', 'a', '0', '0', '0'},
                  "60000",
                  1,
                  "6A000",
                  0,
                  0},
        FieldCase{"AddressEnterAfterTypingBeeps",
                  1,
                  2,
                  5,
                  4,
                  0,
                  {'8', key::kEnter, '0', '0', '0', 'a'},
                  "60000",
                  1,
                  "8000A",
                  0,
                  1},
        // File information of a save: every field keeps what was typed.
        FieldCase{"FileNameRefusesDotAndStar",
                  4,
                  3,
                  8,
                  6,
                  0,
                  {'A', '.', '*', 'B', key::kDown},
                  "        ",
                  0,
                  "AB      ",
                  key::kDown,
                  2},
        FieldCase{"SaveStepLeavingFirstKeepsTheField",
                  4,
                  3,
                  8,
                  6,
                  0,
                  {key::kUp},
                  "OLDNAME ",
                  0,
                  "OLDNAME ",
                  key::kUp,
                  0},
        FieldCase{"RemarksKeepTypedOnLeft",
                  4,
                  5,
                  64,
                  3,
                  0,
                  {'o', 'k', key::kLeft},
                  std::string(64, ' '),
                  0,
                  ("ok" + std::string(62, ' ')),
                  key::kLeft,
                  0},
        // Serial port: a partly typed value cannot happen (length 1), a leaving key leaves.
        FieldCase{"PortDigit", 5, 1, 1, 2, 0, {'x', '2'}, "1", 1, "2", 0, 1},
        FieldCase{"PortF7", 5, 1, 1, 2, 0, {key::kF7}, "1", 0, "1", key::kF7, 0},
        // Other fields insist on being typed full once something was typed.
        FieldCase{"PartialLeaveIgnoredElsewhere",
                  2,
                  1,
                  2,
                  3,
                  0,
                  {'A', key::kUp, 'B'},
                  "zz",
                  1,
                  "AB",
                  0,
                  1},
        FieldCase{"ExtendedKeysRefused",
                  3,
                  2,
                  3,
                  3,
                  0,
                  {key::kPgDn, key::kForeign, 'a', 'b', 'c'},
                  "   ",
                  1,
                  "abc",
                  0,
                  2}),
    field_case_name);

// However a field is left, the screen shows the value the field holds afterwards.
struct ShownCase {
  const char* name;
  int16_t operation, field, length, type;
  std::vector<int> keys;
  std::string before, after;
};
void PrintTo(const ShownCase& c, std::ostream* os) {
  *os << c.name;
}

class FieldOnScreen : public testing::TestWithParam<ShownCase> {};

// Runs the edit as the tests above do, but compares the screen row with the expected value as
// well, so a field that is restored in memory and left stale on the screen fails.
TEST_P(FieldOnScreen, ShowsWhatTheFieldHoldsOnceLeft) {
  const ShownCase& c = GetParam();
  FakeHost host;
  char buffer[80] = {};
  std::memcpy(buffer, c.before.data(), c.before.size());
  // The cases that leave the old value in place compare the row with it afterwards, so it has to
  // be there to begin with.
  dxprint(buffer, 11, 23, 0x70);  // as the screen shows the field before the edit
  testing_support::KeyFeeder feeder(host);
  feeder.add(c.keys);
  uint8_t leaving = 0;
  ASSERT_EQ(run_program([&] {
              update_cur_field_parm(buffer, c.length, c.field, &leaving, 0, c.type, 11, 23,
                                    static_cast<FieldOwner>(c.operation));
            }),
            0);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(c.length)), c.after);
  EXPECT_EQ(row_text(11, 23, c.length), c.after);
}

// In TypedThenErased the letter A is typed and taken back, so Down leaves a field with nothing
// typed and the old directory returns. TypedTextKept leaves with X still there, and the other 31
// columns are blank instead of showing the rest of the old name.
INSTANTIATE_TEST_SUITE_P(
    Leaving, FieldOnScreen,
    testing::Values(
        ShownCase{"BackspaceFirst", 2, 2, 32, 3, {key::kBackspace, key::kUp}, kOldDir, kOldDir},
        ShownCase{
            "TypedThenErased", 3, 2, 32, 3, {'A', key::kBackspace, key::kDown}, kOldDir, kOldDir},
        ShownCase{"DriveBackspaceFirst", 2, 1, 1, 1, {key::kBackspace, key::kRight}, "C", "C"},
        ShownCase{
            "StartAddressEscAfterTyping", 1, 2, 5, 4, {'6', 'a', key::kEsc}, "70000", "70000"},
        ShownCase{
            "TypedTextKept", 2, 2, 32, 3, {'X', key::kUp}, kOldDir, "X" + std::string(31, ' ')}),
    [](const testing::TestParamInfo<ShownCase>& p) { return std::string(p.param.name); });

// The row has to be read while the edit is still open, because leaving the field puts the held
// value on the screen anyway and would hide an early wipe.
TEST(FieldEditorScreen, BackspaceAsTheFirstKeyKeepsTheValueShownDuringTheEdit) {
  FakeHost host;
  char buffer[33] = {};
  std::memcpy(buffer, kOldDir.data(), 32);
  dxprint(buffer, 11, 23, 0x70);
  testing_support::KeyFeeder feeder(host);
  feeder.add({key::kBackspace});
  std::string during;
  // Runs once the Backspace has been taken. It reads the row first and only then supplies Up, the
  // key that ends the edit.
  feeder.when_done = [&] {
    during = row_text(11, 23, 32);
    feeder.add({key::kUp});
  };
  uint8_t leaving = 0;
  ASSERT_EQ(run_program([&] {
              update_cur_field_parm(buffer, 32, 2, &leaving, 0, 3, 11, 23, FieldOwner::kReadParms);
            }),
            0);
  EXPECT_EQ(during, kOldDir);
  EXPECT_EQ(host.bells, 1) << "nothing to take back";
}

TEST(FieldEditorScreen, ShowsTheTypedTextInReverseVideoWithTheCursorAfterIt) {
  FakeHost host;
  char buffer[33];
  std::memcpy(buffer, ("OLD" + std::string(29, ' ')).c_str(), 33);
  host.type("ab");
  int16_t cursor_col = 0;
  bool cursor_shown = false;
  std::string shown;
  host.on_idle = [&] {
    if (!shown.empty()) return;
    shown = row_text(11, 23, 32);
    cursor_col = static_cast<int16_t>(platform::screen().cursor_col);
    cursor_shown = platform::screen().cursor_visible();
    host.keys({key::kDown});
  };
  uint8_t leaving = 0;
  cursor_off();
  run_program([&] {
    update_cur_field_parm(buffer, 32, 2, &leaving, 0, 3, 11, 23, FieldOwner::kReadParms);
  });
  EXPECT_EQ(shown, "ab" + std::string(30, ' '));  // the old value is gone from the first key
  EXPECT_EQ(attr_at(11, 23), 0x70);
  // The last column of the field: 23 + 32 - 1 = 54. With column 23 above it, both ends are known
  // to be in attribute 0x70. The cursor column below is 23 plus the two letters typed.
  EXPECT_EQ(attr_at(11, 54), 0x70);
  EXPECT_EQ(cursor_col, 25);
  EXPECT_TRUE(cursor_shown);
  EXPECT_FALSE(platform::screen().cursor_visible());
}

// ---- Memory size check ----

struct SizeCase {
  SizeKb kb;
  int16_t result;
  const char* message;  // text shown on the message line, "" for none
};

class MemSize : public testing::TestWithParam<SizeCase> {};

// check_mem_size returns 1 for a size it takes. For one it refuses it shows a message, goes on
// after F8, and returns 0 with the cursor visible at row 10, column 25.
TEST_P(MemSize, AcceptsMultiplesOf32From32To2048) {
  const SizeCase& c = GetParam();
  FakeHost host;
  reset_program_state();
  // The test supplies its own texts for numbers 57 and 92, so it needs no translation file and can
  // tell which of the two was chosen.
  xfer_text[57] = "size not a multiple of 32";
  xfer_text[92] = "size outside 32 to 2048";
  std::string shown;
  host.on_idle = [&] {
    // 25 columns fit the longer of the two messages. The row is read before F8 is queued, since
    // that key lets the check go on.
    shown = row_text(24, 2, 25);
    host.keys({key::kF8});
  };
  int16_t result = -1;
  EXPECT_EQ(run_program([&] { result = check_mem_size(c.kb); }), 0);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(shown.substr(0, std::strlen(c.message)), c.message);
  if (c.result == 0) {
    EXPECT_EQ(platform::screen().cursor_row, 10);
    EXPECT_EQ(platform::screen().cursor_col, 25);
    EXPECT_TRUE(platform::screen().cursor_visible());
  } else {
    EXPECT_EQ(host.bells, 0);
  }
}

// The rows fix which test comes first. 16 is below the range and no multiple of 32, and gets the
// multiple message; 48 gets it too. 2080 is 65 * 32 and 4096 is 128 * 32, so they pass that test
// and fail on the range, as 0 does. A missing size gets the range message.
INSTANTIATE_TEST_SUITE_P(Table, MemSize,
                         testing::Values(SizeCase{2048, 1, ""}, SizeCase{32, 1, ""},
                                         SizeCase{512, 1, ""},
                                         SizeCase{2080, 0, "size outside 32 to 2048"},
                                         SizeCase{48, 0, "size not a multiple of 32"},
                                         SizeCase{100, 0, "size not a multiple of 32"},
                                         SizeCase{16, 0, "size not a multiple of 32"},
                                         SizeCase{std::nullopt, 0, "size outside 32 to 2048"},
                                         SizeCase{0, 0, "size outside 32 to 2048"},
                                         // A size below zero is none at all, not an odd one.
                                         SizeCase{-33, 0, "size outside 32 to 2048"},
                                         SizeCase{4096, 0, "size outside 32 to 2048"}));

// ---- Blank-padded field to a plain name ----

TEST(StripOffExcess, DropsLeadingBlanksAndCutsAtTheNextBlank) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Has to outlive the table, which keeps only the pointer from c_str().
  const std::string blanks32(32, ' ');
  const Case cases[] = {{"   ABC   ", "ABC"},   {"MY DIR", "MY"},
                        {blanks32.c_str(), ""}, {"", ""},
                        {"NAME", "NAME"},       {" \\IMG\\POS  ", "\\IMG\\POS"}};
  for (const Case& c : cases) {
    char out[40];
    // Filled with z, so a result that lacks its own terminator runs on into the filling and does
    // not match.
    std::memset(out, 'z', sizeof out);
    strip_off_excess(c.in, out);
    EXPECT_STREQ(out, c.out) << "from '" << c.in << "'";
  }
}

// Differs from strip_off_excess in where it stops: "My Images   " keeps the blank inside the name
// and loses the three at the end, where the other function would stop after "My". Two blanks in a
// row inside a path stay two.
TEST(StripDirectoryField, KeepsInnerBlanksAndDropsThePadding) {
  struct Case {
    const char* in;
    const char* out;
  };
  const std::string blanks32(32, ' ');
  const Case cases[] = {{"My Images   ", "My Images"},
                        {" \\A B\\C  D ", "\\A B\\C  D"},
                        {blanks32.c_str(), ""},
                        {"NAME", "NAME"}};
  for (const Case& c : cases) {
    char out[40];
    std::memset(out, 'z', sizeof out);
    strip_directory_field(c.in, out);
    EXPECT_STREQ(out, c.out) << "from '" << c.in << "'";
  }
}

}  // namespace
