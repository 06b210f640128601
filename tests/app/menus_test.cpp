// Start-up, the title box, the two menus and their keys, driven through zarnxu_main with
// scripted keys. The operations are replaced by recorders that note which one ran and on
// which screen, so the menu is watched alone.
#include "app/menus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "console/cells.h"
#include "console/frame.h"
#include "console/keys.h"
#include "platform/screen.h"
#include "state/program_state.h"
#include "support/fake_host.h"
#include "support/key_feeder.h"
#include "support/labelled_texts.h"
#include "support/scratch.h"

using testing_support::attr_at;
using testing_support::FakeHost;
using testing_support::KeyFeeder;
using testing_support::row_text;
using testing_support::run_program;
using testing_support::ScratchDir;

namespace {

// The recorders are plain functions and cannot hold a reference to a fixture, so they reach the
// running test's log through this pointer. It is null outside the Shell tests, and note() and
// record_open() then log nothing.
std::string* g_log = nullptr;
// What record_open answers: 1 lets start-up go on to the menu, 0 makes it run the port setting
// first.
int16_t g_port_answer = 1;

std::string screen_id() {
  return row_text(25, 74, 4);
}
// Adds an entry such as "read@RPM2 ", with the screen identifier taken from the screen at that
// moment. It thereby shows that the menu had switched screens before it called the operation. The
// blank at the end separates entries.
void note(const std::string& what) {
  if (g_log != nullptr) *g_log += what + "@" + screen_id() + " ";
  dxprint("BUSY", 12, 30, 7);  // the menu must clear the work area afterwards
}
void record_read() {
  note("read");
}
void record_change() {
  note("change");
}
void record_write() {
  note("write");
}
void record_port() {
  note("port");
}
// Notes the port number where the others note the screen, as in "open:2 ".
int16_t record_open(int16_t port_number) {
  if (g_log != nullptr) *g_log += "open:" + std::to_string(port_number) + " ";
  return g_port_answer;
}

// The text of the highlighted item on the menu row ("" when none).
std::string highlighted_item() {
  std::string out;
  // Goes by the colour and not by known columns, so it works for items of any length and on both
  // menus. Two highlighted items at once would come out joined and fail the comparison.
  for (int c = 1; c <= platform::kCols; ++c)
    if (attr_at(5, c) == 0x70) out.push_back(static_cast<char>(platform::screen().at(5, c).ch));
  return out;
}

// Blanks on the left are kept, which lets a test see that a text starts in column 2. On an empty
// row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is erased and the
// result is "".
std::string trimmed_row(int row) {
  std::string s = row_text(row);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// What a menu shows once a series of keys has been handled. `bells` leaves out the ones rung
// before the menu appeared.
struct MenuState {
  std::string id, item, prompt;
  int bells = 0;
};

// Runs the whole program from the title box to the exit, with scripted keys and recorders for the
// operations. The translation comes from a file here, because start-up loads it by itself. It is
// numbered like the installed texts of the layout tests, so "T9" is text 9.
class Shell : public testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    g_log = &log_;
    g_port_answer = 1;
    dir_.write("xuzarn.trn", testing_support::numbered_texts(122));
  }
  // log_ goes away with the fixture, so the pointer to it must not outlive the test.
  void TearDown() override { g_log = nullptr; }

  // Runs the program with `args` after its name; returns the exit status.
  int run(std::vector<std::string> args = {}) {
    std::vector<std::string> all{"zarnxu"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into `all`, which stays unchanged and alive until run_program returns. The
    // null added after them ends the list, as in a real main.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    return run_program([&] { zarnxu_main(static_cast<int>(all.size()), argv.data(), actions_); });
  }

  // Enter past the title box, then `keys`; notes the menu then and leaves with E.
  MenuState menu_after(const std::vector<int>& keys) {
    MenuState state;
    feeder_.add({key::kEnter});
    // Works in two stages. The first runs when the title box is behind and the main menu waits: it
    // notes the bells so far, then queues the keys under test. The second runs when those are used
    // up and takes the picture of the menu.
    feeder_.when_done = [&] {
      bells_at_menu_ = host_.bells;
      feeder_.add(keys);
      feeder_.when_done = [&] {
        state = MenuState{screen_id(), highlighted_item(), trimmed_row(6),
                          host_.bells - bells_at_menu_};
        // Two are needed because the first E on the sub-menu merely goes back to the main menu.
        // From the main menu the first one already ends the program.
        feeder_.add({'e', 'e'});
      };
    };
    EXPECT_EQ(run(), 0);
    return state;
  }

  FakeHost host_;
  ScratchDir dir_;
  // Built from host_, so it must stay declared after it: members are constructed in the order of
  // their declaration.
  KeyFeeder feeder_{host_};
  std::string log_;
  int bells_at_menu_ = 0;
  // Recorders in place of the operations.
  MenuActions actions_{record_read, record_change, record_write, record_port, record_open};
};

TEST_F(Shell, TitleBoxWaitsForEnterThenShowsTheFrameAndMainMenu) {
  // Values that differ from the start state, so that the checks at the end prove that start-up
  // sets both variables itself.
  pos_mem_and_adr_change = 1;
  operation = 7;
  // None of these keys may leave the title box. Each rings the bell and the box goes on waiting
  // for Enter.
  feeder_.add({'x', key::kEsc, key::kF8});
  int bells_in_box = 0;
  feeder_.when_done = [&] {
    bells_in_box = host_.bells;
    // The top left and bottom right corners of the double-line box, which place it in rows 6 to 16
    // and columns 16 to 65.
    EXPECT_EQ(platform::screen().at(6, 16).ch, 0xC9);
    EXPECT_EQ(platform::screen().at(16, 65).ch, 0xBC);
    EXPECT_EQ(row_text(8, 29, 3), "T1 ");
    EXPECT_EQ(row_text(9, 29, 3), "T2 ");
    EXPECT_EQ(row_text(11, 19, 3), "T3 ");
    EXPECT_EQ(row_text(12, 30, 3), "T4 ");
    EXPECT_EQ(row_text(13, 20, 3), "T5 ");
    EXPECT_EQ(row_text(14, 31, 3), "T6 ");
    EXPECT_EQ(row_text(18, 29, 3), "T7 ");
    EXPECT_EQ(attr_at(18, 29), 7);
    feeder_.add({key::kEnter});
    feeder_.when_done = [&] {
      // The title row lies between the lines of rows 2 and 4 and is divided at columns 27 and 53.
      // Column 1 of row 3 is blank because the frame has no side there.
      EXPECT_EQ(platform::screen().at(2, 1).ch, 0xCD);
      EXPECT_EQ(platform::screen().at(3, 1).ch, ' ');
      EXPECT_EQ(platform::screen().at(2, 27).ch, 0xCB);
      EXPECT_EQ(platform::screen().at(4, 53).ch, 0xCA);
      EXPECT_EQ(platform::screen().at(3, 53).ch, 0xBA);
      EXPECT_EQ(platform::screen().at(7, 80).ch, 0xCD);
      EXPECT_EQ(platform::screen().at(23, 1).ch, 0xCD);
      EXPECT_EQ(row_text(12, 29, 3), "   ");  // the title box is gone
      EXPECT_EQ(row_text(3, 2, 3), "T1 ");
      EXPECT_EQ(row_text(3, 29, 3), "T2 ");
      // SetUp left the version empty, so this number was put in place by start-up itself.
      EXPECT_EQ(row_text(3, 57, 24), "Version 3.02            ");
      // The items start in columns 2, 12, 25 and 42, the same places as in the layout tests, here
      // with texts loaded from the file.
      EXPECT_EQ(row_text(5, 1, 46), " T9        T11          T13              T17  ");
      EXPECT_EQ(highlighted_item(), "T9");
      EXPECT_EQ(trimmed_row(6), " T10");
      EXPECT_EQ(screen_id(), "MTU1");
      EXPECT_FALSE(platform::screen().cursor_visible());
      // Capital here, while other tests leave with a small e: the menu letters work in either
      // case.
      feeder_.add({'E'});
    };
  };
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(bells_in_box, 1 + 3);  // one on showing the box, one for each other key
  EXPECT_EQ(pos_mem_and_adr_change, 0);
  EXPECT_EQ(operation, 2);
  EXPECT_EQ(log_, "");  // no port argument: nothing is opened at start
}

struct KeyCase {
  const char* name;
  std::vector<int> keys;
  const char* log;  // operations run, each with the screen shown when it started
  const char* id;
  const char* item;
  const char* prompt;
  int bells;
};
void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.name;
}

// Joins the Shell fixture with a table row, so each row gets a fresh program state, log and key
// script.
class MenuKeys : public Shell, public testing::WithParamInterface<KeyCase> {};

TEST_P(MenuKeys, MoveRunAndRefuse) {
  const KeyCase& c = GetParam();
  const MenuState s = menu_after(c.keys);
  EXPECT_EQ(log_, c.log);
  EXPECT_EQ(s.id, c.id);
  EXPECT_EQ(s.item, c.item);
  // The blank in front is column 1, since prompts start in column 2.
  EXPECT_EQ(s.prompt, std::string(" ") + c.prompt);
  EXPECT_EQ(s.bells, c.bells);
  EXPECT_EQ(row_text(12, 30, 4), "    ");  // every operation is followed by a clear work area
}

const int kL = key::kLeft, kR = key::kRight, kU = key::kUp, kD = key::kDown, kE = key::kEnter;

// A hotkey moves the highlight as well as running the item: 'C' runs the port setting on item 3,
// so one Right leads on to item 4, T17. Leaving the sub-menu always puts the main highlight on
// item 1, even if it stood on item 3 before: in BackFromSubMenuOnItem1 the Right after Esc
// therefore ends on T11. Letters belong to their own menu, so 'r' writes from the main menu but
// beeps on the sub-menu.
INSTANTIATE_TEST_SUITE_P(
    Table, MenuKeys,
    testing::Values(
        KeyCase{"RightMoves", {kR}, "", "MTU1", "T11", "T12", 0},
        KeyCase{"RightWrapsFrom4To1", {kR, kR, kR, kR}, "", "MTU1", "T9", "T10", 0},
        KeyCase{"LeftWrapsFrom1To4", {kL}, "", "MTU1", "T17", "T18", 0},
        KeyCase{
            "CtrlDAndCtrlS", {key::kCtrlD, key::kCtrlD, key::kCtrlS}, "", "MTU1", "T11", "T12", 0},
        KeyCase{"EnterOnItem1OpensSubMenu", {kE}, "", "RPM1", "T9", "T10", 0},
        KeyCase{"SOpensSubMenu", {'s'}, "", "RPM1", "T9", "T10", 0},
        KeyCase{"DownRunsLikeEnter", {kR, kD}, "write@WPM1 ", "MTU1", "T11", "T12", 0},
        KeyCase{"EnterOnItem3", {kR, kR, kE}, "port@SCP1 ", "MTU1", "T13", "T15", 0},
        KeyCase{"RWrites", {'R'}, "write@WPM1 ", "MTU1", "T11", "T12", 0},
        KeyCase{"CSetsThePort", {'c'}, "port@SCP1 ", "MTU1", "T13", "T15", 0},
        KeyCase{"HotkeyMovesTheHighlight", {'C', kR}, "port@SCP1 ", "MTU1", "T17", "T18", 0},
        KeyCase{"EscUpF1OnMainMenuBeep", {key::kEsc, kU, key::kF1}, "", "MTU1", "T9", "T10", 3},
        KeyCase{"OtherKeysBeep",
                {'x', '1', key::kF7, key::kPgDn, key::kForeign, 0x81},
                "",
                "MTU1",
                "T9",
                "T10",
                6},
        KeyCase{"SubMenuSReads", {'s', 'S'}, "read@RPM2 ", "RPM1", "T9", "T10", 0},
        KeyCase{"SubMenuCChanges", {'s', 'c'}, "change@CPM1 ", "RPM1", "T22", "T23", 0},
        KeyCase{"SubMenuEnterOnItem2", {'s', kR, kE}, "change@CPM1 ", "RPM1", "T22", "T23", 0},
        KeyCase{"SubMenuDownOnItem1", {kE, kD}, "read@RPM2 ", "RPM1", "T9", "T10", 0},
        KeyCase{"SubMenuRightToggles", {'s', kR, kR}, "", "RPM1", "T9", "T10", 0},
        KeyCase{"SubMenuLeftWraps", {'s', kL}, "", "RPM1", "T22", "T23", 0},
        KeyCase{"SubMenuRBeeps", {'s', 'r'}, "", "RPM1", "T9", "T10", 1},
        KeyCase{"SubMenuEscBack", {'s', kR, key::kEsc}, "", "MTU1", "T9", "T10", 0},
        KeyCase{"SubMenuCtrlCBack", {'s', kR, key::kCtrlC}, "", "MTU1", "T9", "T10", 0},
        KeyCase{"SubMenuUpBack", {'s', kU}, "", "MTU1", "T9", "T10", 0},
        KeyCase{"SubMenuF1Back", {'s', kR, key::kF1}, "", "MTU1", "T9", "T10", 0},
        KeyCase{"SubMenuEBack", {'s', kR, 'E'}, "", "MTU1", "T9", "T10", 0},
        KeyCase{
            "BackFromSubMenuOnItem1", {kR, kR, 's', key::kEsc, kR}, "", "MTU1", "T11", "T12", 0}),
    [](const auto& p) { return std::string(p.param.name); });

// The sub-menu replaces the version in the title field with text 19, and Esc brings the version
// back. Its second item stands in column 6: 2 for the start, 2 for the length of "T9" and 2 for
// the gap.
TEST_F(Shell, SubMenuTitleAndItemsAfterS) {
  feeder_.add({key::kEnter, 's'});
  feeder_.when_done = [&] {
    EXPECT_EQ(row_text(3, 57, 24), "T19                     ");
    EXPECT_EQ(row_text(5, 1, 10), " T9  T22  ");
    feeder_.add({key::kEsc});
    feeder_.when_done = [&] {
      EXPECT_EQ(row_text(3, 57, 24), "Version 3.02            ");
      feeder_.add({'e'});
    };
  };
  EXPECT_EQ(run(), 0);
}

// Both keys lead back to the main menu, but they treat rows below the menu differently. The mark
// is painted while the sub-menu waits, so what is left of it on the main menu shows the effect of
// the key alone.
TEST_F(Shell, EOnTheSubMenuKeepsTheWorkAreaAndEscClearsIt) {
  std::string after_e, after_esc;
  feeder_.add({key::kEnter, 's'});
  feeder_.when_done = [&] {
    dxprint("MARK", 15, 10, 7);
    feeder_.add({'e'});
    feeder_.when_done = [&] {
      after_e = row_text(15, 10, 4);
      // Opens the sub-menu again for the second half, where the mark is painted anew and Esc is
      // tried.
      feeder_.add({'s'});
      feeder_.when_done = [&] {
        dxprint("MARK", 15, 10, 7);
        feeder_.add({key::kEsc});
        feeder_.when_done = [&] {
          after_esc = row_text(15, 10, 4);
          feeder_.add({'e'});
        };
      };
    };
  };
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(after_e, "MARK");
  EXPECT_EQ(after_esc, "    ");
}

// Esc has nowhere to go back to from the main menu. It still clears the work area, and the program
// stays on the menu, so an E is needed to end it.
TEST_F(Shell, EscOnTheMainMenuClearsTheWorkArea) {
  std::string after;
  feeder_.add({key::kEnter});
  feeder_.when_done = [&] {
    dxprint("MARK", 15, 10, 7);
    feeder_.add({key::kEsc});
    feeder_.when_done = [&] {
      after = row_text(15, 10, 4);
      feeder_.add({'e'});
    };
  };
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(after, "    ");
}

TEST_F(Shell, ExitBlanksTheScreenAndShowsTheCursorAtTheTop) {
  // Left from item 1 wraps to item 4, the exit, and Enter runs it. This covers leaving by the
  // highlight, where other tests use the letter.
  feeder_.add({key::kEnter, kL, kE});
  EXPECT_EQ(run(), 0);
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(row_text(r), std::string(80, ' ')) << "row " << r;
    // The blanked cells carry attribute 3, not the 7 of ordinary text, so the colour is reset
    // along with the characters.
    EXPECT_EQ(attr_at(r, 40), 3);
  }
  EXPECT_TRUE(platform::screen().cursor_visible());
  EXPECT_EQ(platform::screen().cursor_row, 1);
  EXPECT_EQ(platform::screen().cursor_col, 1);
}

// ---- A word from the operation on the menu it returns to ----

TEST_F(Shell, NoticeOfAnOperationStaysUntilTheNextKeyWhichStillActs) {
  // Replaces the recorder for this test. The notice is set while the operation runs and must
  // survive the clearing of the work area that follows it.
  actions_.memory_read = [] {
    note("read");
    set_menu_notice("Saved as", "C:\\IMG\\SHOP1.pos");
  };
  std::string row24_after_read, id_after_read, row24_after_key, item_after_key;
  int attr = 0;
  // The first 's' opens the sub-menu and the second one runs the read.
  feeder_.add({key::kEnter, 's', 's'});
  feeder_.when_done = [&] {
    row24_after_read = trimmed_row(24);
    attr = attr_at(24, 2);
    id_after_read = screen_id();
    // A single key must do both things: take the notice away and move the highlight to T22. A
    // notice that swallowed the key would leave it on T9.
    feeder_.add({key::kRight});
    feeder_.when_done = [&] {
      row24_after_key = trimmed_row(24);
      item_after_key = highlighted_item();
      feeder_.add({'e', 'e'});
    };
  };
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(log_, "read@RPM2 ");
  EXPECT_EQ(id_after_read, "RPM1");
  EXPECT_EQ(row24_after_read, " Saved as C:\\IMG\\SHOP1.pos");
  EXPECT_EQ(attr, 0x70);
  EXPECT_EQ(row24_after_key, "");
  EXPECT_EQ(item_after_key, "T22");
}

// Global because the replacement action below captures nothing and still has to reach the path.
std::string g_long_path;

TEST_F(Shell, NoticeTooLongForTheLineKeepsTheEndOfThePathAndSaysItIsCut) {
  // 3 + 90 + 9 = 102 characters, too many for a line that ends at column 79. The words, a blank
  // and the three dots take columns 2 to 31, which leaves 48 columns for the path. The front of
  // the path is given up, as the file name at its end tells more.
  g_long_path = "C:\\" + std::string(90, 'D') + "\\NAME.pos";
  actions_.memory_write = [] {
    set_menu_notice("Written into the terminal:", g_long_path.c_str());
  };
  std::string row24;
  feeder_.add({key::kEnter, 'r'});
  feeder_.when_done = [&] {
    row24 = row_text(24);
    feeder_.add({'e'});
  };
  EXPECT_EQ(run(), 0);
  const std::string start = " Written into the terminal: ...";
  EXPECT_EQ(row24.substr(0, start.size()), start);
  // Position 67 of the string is column 68, so these 12 characters end exactly in column 79.
  EXPECT_EQ(row24.substr(79 - 12, 12), "DDD\\NAME.pos") << "the end of the path";
  EXPECT_EQ(row24.substr(79), " ") << "within the message line";
}

// ---- The port on the command line ----

TEST_F(Shell, PortArgumentIsItsLastCharacter) {
  feeder_.add({key::kEnter});
  feeder_.when_done = [&] {
    EXPECT_EQ(screen_id(), "MTU1");
    feeder_.add({'e'});
  };
  EXPECT_EQ(run({"COM2"}), 0);
  EXPECT_EQ(log_, "open:2 ");
  EXPECT_EQ(com_port, 2);
}

// "X" ends in no digit, which gives port 0, and the recorder answers that it did not open. The
// order in the log shows that the port setting follows the failed opening, on its own screen and
// under its own title, T14. The main menu must then come up with nothing left of that screen.
TEST_F(Shell, APortThatFailsOpensThePortScreenThenTheMenu) {
  g_port_answer = 0;
  actions_.com_port_setting = [] {
    note("port");
    *g_log += row_text(3, 57, 3) + " ";
  };
  // No key is scripted for the port screen, because the action replacing it returns at once.
  feeder_.add({key::kEnter});
  feeder_.when_done = [&] {
    EXPECT_EQ(screen_id(), "MTU1");
    EXPECT_EQ(row_text(3, 57, 12), "Version 3.02");
    EXPECT_EQ(highlighted_item(), "T9");
    EXPECT_EQ(row_text(12, 30, 4), "    ");
    feeder_.add({'e'});
  };
  EXPECT_EQ(run({"X"}), 0);
  EXPECT_EQ(log_, "open:0 port@SCP1 T14 ");
}

// ---- Command line answers, before the screen is touched ----

struct CommandLineCase {
  // `output_start` is compared with just the beginning of the output, so a long answer such as the
  // help needs no full copy here.
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* output_start;
  bool on_stderr = false;  // a refusal, where a shell looks for it
};
void PrintTo(const CommandLineCase& c, std::ostream* os) {
  *os << c.name;
}

// Stands apart from Shell: these runs must end without a key, so there is no key script, and
// zarnxu_main is called without recorders.
class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, AnswersAndLeaves) {
  const CommandLineCase& c = GetParam();
  FakeHost host;
  // Something to lose: a program that cleared or drew the screen before answering would change
  // these cells, and the comparison with `before` would fail.
  dxprint("SHELL SCREEN", 1, 1, 7);
  const platform::ScreenBuffer before = platform::screen();
  std::vector<std::string> all{"zarnxu"};
  all.insert(all.end(), c.args.begin(), c.args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = run_program([&] { zarnxu_main(static_cast<int>(all.size()), argv.data()); });
  const std::string on_stdout = testing::internal::GetCapturedStdout();
  const std::string on_stderr = testing::internal::GetCapturedStderr();
  const std::string& out = c.on_stderr ? on_stderr : on_stdout;
  // The stream not meant for the answer must stay empty, so a refusal cannot end up in output that
  // a shell passes on.
  EXPECT_EQ(c.on_stderr ? on_stdout : on_stderr, "");
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(out.substr(0, std::strlen(c.output_start)), c.output_start) << out;
  // Read in an 80-column terminal, so no line may wrap.
  std::size_t from = 0;
  // nl - from is the length of a line without its newline, so a line of exactly 80 characters
  // still passes.
  for (std::size_t nl; (nl = out.find('\n', from)) != std::string::npos; from = nl + 1)
    EXPECT_LE(nl - from, 80u) << out.substr(from, nl - from);
  // The help names every command in its list of them.
  if (c.status == 0 && out.rfind("Usage:", 0) == 0) {
    const std::size_t list = out.find("\nCommands (");
    ASSERT_NE(list, std::string::npos) << out;
    // The names come from the program's own list, so a new command that the help leaves out fails
    // here. A name counts as listed if it opens an indented line or stands in a comma-separated
    // group, at its end included. The search starts at the list, so a mention in the usage lines
    // above does not count.
    for (const std::string& name : cli_command_names())
      EXPECT_TRUE(out.find("\n  " + name + " ", list) != std::string::npos ||
                  out.find(" " + name + ",", list) != std::string::npos ||
                  out.find(", " + name + " ", list) != std::string::npos)
          << name << " not listed:\n"
          << out;
  }
  EXPECT_EQ(platform::screen().cells, before.cells);
  // No wait and no bell: the answer came without asking for a key.
  EXPECT_EQ(host.waits, 0);
  EXPECT_EQ(host.bells, 0);
}

// ThreeArguments shows that the count is checked first, as --help among too many words is not
// answered. UnknownOption shows that the leading dash decides: "-2" is refused as an option and
// not taken as port 2.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    testing::Values(
        CommandLineCase{"TwoArguments",
                        {"A", "B"},
                        255,
                        "\n\nToo many variables passed\n\nUSAGE: ZARNXU COM1\n\n",
                        true},
        CommandLineCase{"ThreeArguments", {"COM1", "--help", "x"}, 255, "\n\nToo many", true},
        CommandLineCase{
            "UnknownOption", {"-2"}, 2, "zarnxu: unknown option -2; try zarnxu --help\n", true},
        CommandLineCase{"Help", {"--help"}, 0, "Usage: zarnxu [--profile NAME] [COM1|COM2]\n"},
        CommandLineCase{"ShortHelp", {"-h"}, 0, "Usage: zarnxu [--profile NAME] [COM1|COM2]\n"},
        CommandLineCase{"Version", {"--version"}, 0, "zarnxu "}),
    [](const auto& p) { return std::string(p.param.name); });

// The same version the title row shows, so a technician reports one number.
TEST(CommandLineVersion, NamesTheVersionTheScreenShows) {
  FakeHost host;
  // Arrays and not literals, because argv takes pointers to characters that may be written to.
  char name[] = "zarnxu", opt[] = "--version";
  char* argv[] = {name, opt, nullptr};
  testing::internal::CaptureStdout();
  run_program([&] { zarnxu_main(2, argv); });
  const std::string out = testing::internal::GetCapturedStdout();
  // The whole output is compared, so nothing may be printed around the number. It must change
  // together with the "Version 3.02" that the title row tests expect.
  EXPECT_EQ(out, "zarnxu 3.02\n");
}

}  // namespace
