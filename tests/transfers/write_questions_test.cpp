// The questions asked before a write: override of the size or the start address, and the
// confirmation, as the operator answers them with keys.
#include "screens/write_questions.h"

#include <cstring>

#include "console/cursor_and_drive.h"
#include "transfers/transfer_fixture.h"

namespace transfer_test {
namespace {

using testing_support::attr_at;

// Drives the two questions asked before a write, which are the override of size or address and the
// yes/no confirmation, by scripted keys and by reading the drawn rows back. The shared fixture
// puts known sizes, addresses and wordings into the program's global state. The parameterized
// cases queue keys that are handed over one at a time whenever the question waits, then check the
// return value, the stored values and the blanked rows. The remaining tests call the drawing
// function directly, or take over the idle hook to see the screen while a question is still open.
class QuestionTest : public TransferTest {
 protected:
  void SetUp() override {
    // The base set-up must come first: it resets the program state and installs the labelled
    // texts, so values or wordings set before it would be lost.
    TransferTest::SetUp();
    // Wordings of different lengths, so that every column that depends on one shows.
    set_text(111, "Use file size");
    set_text(115, "Use terminal size");
    set_text(109, "Cancel");
    set_text(113, "Size in the file:");
    set_text(117, "Size of the terminal:");
    set_text(97, "Yes");
    set_text(98, "No");
    // A list entry other than 0 shows up code that ignores the index; it also puts the selected
    // file on screen row 15 + 2 = 17.
    window_ptr = 2;
    file_size[2] = 512;
    file_start_adr[2] = 0x70000;
    transfer_size = 1024;
    transfer_start_adr = 0x60000;
    // A marker that neither side's size equals: a case that still reads "  99K" afterwards proves
    // that nothing was stored.
    scale_size = 99;
  }
};

// One scripted run: kind 0 asks about the size and kind 1 about the start address. The two sizes
// are inputs, while the `_after` fields are the expected globals in their text form.
struct OverrideCase {
  const char* name;
  int16_t kind;
  const char* file_kb;
  const char* terminal_kb;
  std::vector<int> keys;
  int16_t result;
  const char* scale_after;
  const char* start_after;
  std::vector<std::string> messages;
  friend void PrintTo(const OverrideCase& c, std::ostream* os) { *os << c.name; }
};

class OverrideKeys : public QuestionTest, public ::testing::WithParamInterface<OverrideCase> {};

TEST_P(OverrideKeys, AnswerAndWhatItStores) {
  const OverrideCase& c = GetParam();
  file_size[2] = size_text_kb(c.file_kb);
  transfer_size = size_text_kb(c.terminal_kb);
  // Queued before the call because process_override does not return until the question is
  // answered; the fixture's idle hook feeds the keys from inside it.
  answer(c.keys);

  EXPECT_EQ(process_override(c.kind), c.result);
  EXPECT_STREQ(size_text(scale_size).c_str(), c.scale_after);
  EXPECT_STREQ(address_text(transfer_start_adr).c_str(), c.start_after);
  // Compares each wait for F8, including one with an empty row 24, so an unexpected extra pause
  // fails the case too.
  EXPECT_EQ(messages(), c.messages);
  // A key left over would mean that the question ended earlier than the script expects.
  EXPECT_EQ(answers_left(), 0u);
  // The question leaves its rows blank.
  EXPECT_EQ(trimmed_row(5), "");
  EXPECT_EQ(trimmed_row(24), "");
}

using key::kDown, key::kEnter, key::kEsc, key::kF1, key::kLeft, key::kRight, key::kUp;
const std::vector<std::string> kNone;

// The highlight starts on choice 1 (file) and moves through 2 (terminal) and 3 (cancel), wrapping
// at both ends: three Rights go 1, 2, 3, 1, so Enter takes the file's 512K, and one Left goes
// straight to cancel. Down accepts the highlighted choice as Enter does, while Up cancels wherever
// the highlight is. Taking the terminal's 1024K for a 512K file gives T108, result 0 and an
// untouched 99. An address answer changes only the start address, and only when the file's is
// chosen.
INSTANTIATE_TEST_SUITE_P(
    Override, OverrideKeys,
    ::testing::Values(
        // Size question.
        OverrideCase{"FileSize", 0, " 512K", "1024K", {'F'}, 1, " 512K", "60000H", kNone},
        OverrideCase{"FileSizeLower", 0, " 512K", "1024K", {'f'}, 1, " 512K", "60000H", kNone},
        OverrideCase{"EnterTakesHighlightedFile",
                     0,
                     " 512K",
                     "1024K",
                     {kEnter},
                     1,
                     " 512K",
                     "60000H",
                     kNone},
        OverrideCase{"TerminalSmaller", 0, "1024K", " 512K", {'t'}, 1, " 512K", "60000H", kNone},
        OverrideCase{"RightThenDownIsTerminal",
                     0,
                     "1024K",
                     " 512K",
                     {kRight, kDown},
                     1,
                     " 512K",
                     "60000H",
                     kNone},
        OverrideCase{
            "TerminalLargerRefused", 0, " 512K", "1024K", {'T'}, 0, "  99K", "60000H", {"T108"}},
        OverrideCase{"RightWrapsToFile",
                     0,
                     " 512K",
                     "1024K",
                     {kRight, kRight, kRight, kEnter},
                     1,
                     " 512K",
                     "60000H",
                     kNone},
        OverrideCase{
            "LeftWrapsToCancel", 0, " 512K", "1024K", {kLeft, kEnter}, 0, "  99K", "60000H", kNone},
        OverrideCase{"RefusedKeyKeepsHighlight",
                     0,
                     "1024K",
                     " 512K",
                     {kRight, 'X', kEnter},
                     1,
                     " 512K",
                     "60000H",
                     kNone},
        OverrideCase{"UpCancels", 0, " 512K", "1024K", {kUp}, 0, "  99K", "60000H", kNone},
        OverrideCase{"EscCancels", 0, " 512K", "1024K", {kEsc}, 0, "  99K", "60000H", kNone},
        OverrideCase{"F1Cancels", 0, " 512K", "1024K", {kF1}, 0, "  99K", "60000H", kNone},
        OverrideCase{"CCancels", 0, " 512K", "1024K", {'c'}, 0, "  99K", "60000H", kNone},
        // Start-address question.
        OverrideCase{"FileAddress", 1, " 512K", "1024K", {'F'}, 1, "  99K", "70000H", kNone},
        OverrideCase{
            "TerminalAddressKept", 1, " 512K", "1024K", {'t'}, 1, "  99K", "60000H", kNone},
        OverrideCase{"AddressCancelled",
                     1,
                     " 512K",
                     "1024K",
                     {kRight, kRight, kDown},
                     0,
                     "  99K",
                     "60000H",
                     kNone}),
    [](const auto& p) { return std::string(p.param.name); });

// Right is a valid key and adds no beep. The sizes are swapped from the set-up so that the closing
// 't' is accepted: 512K from the terminal does not exceed the file's 1024K.
TEST_F(QuestionTest, RefusedKeysBeepAndAreIgnored) {
  answer({'X', '1', kRight, 'Q', 't'});
  file_size[2] = 1024;
  transfer_size = 512;
  EXPECT_EQ(process_override(0), 1);
  // One beep when the question comes up, one for each of X, 1 and Q.
  EXPECT_EQ(host.bells, 4);
}

TEST_F(QuestionTest, SizeQuestionHighlightAndBlinkingValue) {
  clear_window(5, 1, 6, 80);
  // Choices start at column 2 with two blanks between them: 2 + 13 + 2 = 17 for the second, then
  // 17 + 17 + 2 = 36 for the third.
  const int c2 = static_cast<int>(std::strlen("Use file size")) + 4;
  const int c3 = c2 + static_cast<int>(std::strlen("Use terminal size")) + 2;

  // The three draws share one screen, so each must also undo the highlight and blinking of the one
  // before. Bit 0x80 of an attribute is the blink: 0x70 becomes 0xF0 in the list, and 0x07 becomes
  // 0x87 in the terminal's field.
  draw_override_screen(0, 1);
  EXPECT_EQ(trimmed_row(5), " Use file size  Use terminal size  Cancel");
  EXPECT_EQ(attr_at(5, 2), 0x70);
  EXPECT_EQ(attr_at(5, c2), 0x07);
  EXPECT_EQ(attr_at(5, c3), 0x07);
  EXPECT_EQ(trimmed_row(6), " Size in the file:  512K");
  EXPECT_EQ(testing_support::row_text(17, 61, 5), " 512K");  // list line 15 + window_ptr
  EXPECT_EQ(attr_at(17, 61), 0xF0);
  EXPECT_EQ(attr_at(9, 25), 0x07);

  draw_override_screen(0, 2);
  EXPECT_EQ(attr_at(5, 2), 0x07);
  EXPECT_EQ(attr_at(5, c2), 0x70);
  EXPECT_EQ(trimmed_row(6), " Size of the terminal: 1024K");
  EXPECT_EQ(testing_support::row_text(9, 25, 5), "1024K");
  EXPECT_EQ(attr_at(9, 25), 0x87);
  EXPECT_EQ(attr_at(17, 61), 0x70);

  // Cancel has no value to point at, so both sizes and both addresses must be steady.
  draw_override_screen(0, 3);
  EXPECT_EQ(attr_at(5, c3), 0x70);
  EXPECT_EQ(trimmed_row(6), " T110");
  EXPECT_EQ(attr_at(9, 25), 0x07);
  EXPECT_EQ(attr_at(17, 61), 0x70);
  EXPECT_EQ(attr_at(9, 67), 0x07);
  EXPECT_EQ(attr_at(17, 70), 0x70);
}

// The same scheme for kind 1, with the blink on columns 70 (file) and 67 (terminal) while the size
// fields stay steady.
TEST_F(QuestionTest, AddressQuestionBlinksTheAddresses) {
  draw_override_screen(1, 1);
  EXPECT_EQ(testing_support::row_text(17, 70, 6), "70000H");
  EXPECT_EQ(attr_at(17, 70), 0xF0);
  EXPECT_EQ(attr_at(17, 61), 0x70);  // the size is not what is asked about
  draw_override_screen(1, 2);
  EXPECT_EQ(testing_support::row_text(9, 67, 6), "60000H");
  EXPECT_EQ(attr_at(9, 67), 0x87);
  EXPECT_EQ(attr_at(9, 25), 0x07);
}

TEST_F(QuestionTest, OverridePromptOnMessageLine) {
  std::string prompt;
  // Replaces the fixture's hook, because the prompt has to be read during the wait, before the
  // answer blanks the row. Keys queued with answer() would not be delivered here.
  host.on_idle = [&] {
    prompt = trimmed_row(24, 2);
    host.keys({'C'});
  };
  process_override(1);
  EXPECT_EQ(prompt, "T82");
}

struct ConfirmCase {
  const char* name;
  std::vector<int> keys;
  int16_t result;
  friend void PrintTo(const ConfirmCase& c, std::ostream* os) { *os << c.name; }
};

class ConfirmKeys : public QuestionTest, public ::testing::WithParamInterface<ConfirmCase> {};

// Both rows must be blank after either answer, and an unread key would show that the question
// closed too soon.
TEST_P(ConfirmKeys, Answer) {
  answer(GetParam().keys);
  EXPECT_EQ(process_confirmation(1), GetParam().result);
  EXPECT_EQ(answers_left(), 0u);
  EXPECT_EQ(trimmed_row(5), "");
  EXPECT_EQ(trimmed_row(6), "");
}

// With only two choices, Left and Right both go from Yes to No, and a second move returns to Yes.
// 'C' cancels an override but is refused here, so the question stays open until 'y'.
INSTANTIATE_TEST_SUITE_P(Confirm, ConfirmKeys,
                         ::testing::Values(ConfirmCase{"Y", {'Y'}, 1}, ConfirmCase{"y", {'y'}, 1},
                                           ConfirmCase{"Enter", {kEnter}, 1},
                                           ConfirmCase{"Down", {kDown}, 1},
                                           ConfirmCase{"N", {'N'}, 0}, ConfirmCase{"n", {'n'}, 0},
                                           ConfirmCase{"Esc", {kEsc}, 0},
                                           ConfirmCase{"F1", {kF1}, 0}, ConfirmCase{"Up", {kUp}, 0},
                                           ConfirmCase{"RightEnter", {kRight, kEnter}, 0},
                                           ConfirmCase{"LeftEnter", {kLeft, kEnter}, 0},
                                           ConfirmCase{"ToggleTwice", {kLeft, kRight, kEnter}, 1},
                                           ConfirmCase{"RefusedKey", {'X', 'C', 'y'}, 1}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(QuestionTest, ConfirmationKindAndHighlight) {
  struct Seen {
    std::string rows;
    int yes_attr, no_attr;
  };
  std::vector<Seen> seen;
  host.on_idle = [&] {
    // Column 7 is where "No" starts: 2 + 3 letters of "Yes" + 2 blanks.
    seen.push_back({trimmed_row(5) + "|" + trimmed_row(6) + "|" + trimmed_row(24), attr_at(5, 2),
                    attr_at(5, 7)});
    // Odd waits get Right and even ones 'n', so each question is seen twice, before and after the
    // highlight moves. Two questions make the four records expected below.
    host.keys({seen.size() % 2 == 1 ? kRight : 'n'});
  };
  EXPECT_EQ(process_confirmation(1), 0);
  EXPECT_EQ(process_confirmation(0), 0);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].rows, " Yes  No| T103|");  // no prompt on the message line
  EXPECT_EQ(seen[0].yes_attr, 0x70);
  EXPECT_EQ(seen[0].no_attr, 0x07);
  EXPECT_EQ(seen[1].yes_attr, 0x07);
  EXPECT_EQ(seen[1].no_attr, 0x70);
  EXPECT_EQ(seen[2].rows, " Yes  No| T104|");
  EXPECT_EQ(seen[2].yes_attr, 0x70);  // every question starts on choice 1
}

}  // namespace
}  // namespace transfer_test
