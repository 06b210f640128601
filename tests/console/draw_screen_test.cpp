// The operations' screens and the information panels, as draw_screen paints them.
#include "console/draw_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "console/cells.h"
#include "console/cursor_and_drive.h"
#include "console/frame.h"
#include "platform/screen.h"
#include "state/program_state.h"
#include "support/fake_host.h"
#include "support/labelled_texts.h"

using testing_support::attr_at;
using testing_support::FakeHost;
using testing_support::row_text;

namespace {

// A label expected on the screen: text number 27 must appear as T27, starting at this row and
// column.
struct Placed {
  int text, row, col;
};

struct ScreenCase {
  int16_t screen;
  const char* id;
  int prompt;
  std::vector<Placed> labels;
  bool info_window;
  const char* title;  // what row 3, column 57 shows afterwards ("KEPT": left as it was)
};
// GoogleTest finds this by argument-dependent lookup and uses it to describe a failing case; it
// must stay in ScreenCase's namespace to be found.
void PrintTo(const ScreenCase& c, std::ostream* os) {
  *os << "screen " << c.screen;
}

// Serves both the parameterised test and the TEST_F ones; the latter must not call GetParam, which
// has a value only under TEST_P.
class Catalogue : public testing::TestWithParam<ScreenCase> {
 protected:
  void SetUp() override {
    // The figures the screens show live in globals such as transfer_size and memory_size, so
    // without this a value set by one test could appear in the next.
    reset_program_state();
    texts_.install();
    init_screen_ids();
  }
  testing_support::LabelledTexts texts_;
  FakeHost host_;
};

// Takes the window as present when its top-left and bottom-right corner glyphs and its title are
// in place.
bool has_info_window() {
  return platform::screen().at(13, 56).ch == 0xD6 && platform::screen().at(22, 79).ch == 0xBD &&
         row_text(13, 61, 15) == "POS Information";
}

TEST_P(Catalogue, PromptLabelsIdentifierAndPanels) {
  const ScreenCase& c = GetParam();
  // Stands where some screens draw a title: screens 9, 10 and 15 must replace it and the others in
  // the table leave it.
  dxprint("KEPT", 3, 57, 7);
  dxprint("old status line of the previous transfer", 11, 19, 7);
  draw_screen(c.screen, 0);
  const std::string prompt = "T" + std::to_string(c.prompt);
  // One cell more than the prompt is read, and must be blank, so T26 cannot pass for the start of
  // a longer text.
  EXPECT_EQ(row_text(6, 2, static_cast<int>(prompt.size()) + 1), prompt + " ");
  EXPECT_EQ(std::string(sav_text), prompt);
  for (const Placed& l : c.labels) {
    const std::string label = "T" + std::to_string(l.text);
    EXPECT_EQ(row_text(l.row, l.col, static_cast<int>(label.size())), label) << "text " << l.text;
    EXPECT_EQ(attr_at(l.row, l.col), 7);
  }
  EXPECT_EQ(has_info_window(), c.info_window);
  EXPECT_EQ(row_text(25, 74, 4), c.id);
  EXPECT_EQ(row_text(3, 57, 4), std::string(c.title).substr(0, 4));
  EXPECT_FALSE(platform::screen().cursor_visible());
}

INSTANTIATE_TEST_SUITE_P(
    Screens, Catalogue,
    testing::Values(
        ScreenCase{3,
                   "RPM2",
                   26,
                   {{27, 9, 2}, {28, 9, 35}, {29, 11, 2}, {30, 11, 12}, {68, 11, 58}},
                   true,
                   "KEPT"},
        ScreenCase{4, "RPM3", 34, {{31, 11, 2}, {32, 11, 39}, {33, 11, 59}}, true, "KEPT"},
        ScreenCase{9, "CPM1", 46, {{90, 10, 2}, {91, 10, 35}}, true, "T54 "},
        ScreenCase{10,
                   "WPM1",
                   48,
                   {{90, 9, 2}, {91, 9, 35}, {29, 11, 2}, {30, 11, 12}, {68, 11, 58}},
                   false,
                   "T55 "},
        ScreenCase{13, "WPM4", 34, {{31, 11, 2}, {32, 11, 39}, {33, 11, 59}}, true, "KEPT"},
        ScreenCase{15, "SCP1", 16, {{93, 11, 2}}, false, "T14 "}),
    [](const auto& p) { return "screen" + std::to_string(p.param.screen); });

TEST_F(Catalogue, TransferScreenClearsTheOldProgressLine) {
  dxprint("old status", 11, 19, 7);
  draw_screen(4, 0);
  EXPECT_EQ(row_text(11, 19, 10), std::string(10, ' '));
}

TEST_F(Catalogue, WriteScreenShowsTheRangeOfTheTerminal) {
  transfer_size = 512;
  transfer_start_adr = 0x60000;
  draw_screen(10, 0);
  // The size is right-aligned in four columns before the K; the address is in hexadecimal before
  // the H.
  EXPECT_EQ(row_text(9, 25, 5), " 512K");
  EXPECT_EQ(row_text(9, 67, 6), "60000H");
}

// The read and write screens mark a range that is the operator's, not the terminal's.
TEST_F(Catalogue, AcceptedMemoryChangeIsMarkedAfterTheRange) {
  constexpr int kTextOwnFigures = 141;
  const std::string mark = "T" + std::to_string(kTextOwnFigures);
  for (const int screen : {3, 10}) {
    for (const int in_force : {0, 1}) {
      // Wipes the rows drawn in the previous round, so a mark left from it cannot satisfy this
      // one.
      clear_window(8, 1, 22, 80);
      pos_mem_and_adr_change = static_cast<int16_t>(in_force);
      draw_screen(static_cast<int16_t>(screen), 0);
      EXPECT_EQ(row_text(9, 74, 7), in_force == 1 ? mark + "   " : std::string(7, ' '))
          << "screen " << screen << ", change in force " << in_force;
    }
  }
}

TEST_F(Catalogue, ChoiceAfterAReadHighlightsOneOfTwo) {
  xfer_text[41] = "Write";
  // The second argument picks the choice: 2 reverses the one at column 9 and takes prompt T44, 1
  // reverses the one at column 2 with T42, and 0 blanks rows 5 and 6.
  draw_screen(7, 2);
  EXPECT_EQ(row_text(5, 1, 13), " Write  T43  ");
  EXPECT_EQ(attr_at(5, 2), 7);
  EXPECT_EQ(attr_at(5, 9), 0x70);
  EXPECT_STREQ(sav_text, "T44");
  EXPECT_EQ(row_text(25, 74, 4), "RPM6");
  draw_screen(7, 1);
  EXPECT_EQ(attr_at(5, 2), 0x70);
  EXPECT_EQ(attr_at(5, 9), 7);
  EXPECT_STREQ(sav_text, "T42");
  draw_screen(7, 0);
  EXPECT_EQ(row_text(5), std::string(80, ' '));
  EXPECT_EQ(row_text(6), std::string(80, ' '));
}

TEST_F(Catalogue, DownloadScreenShowsSizeToSendAddressAndTheFileLine) {
  // This screen takes its size from scale_size, where the write screen reads transfer_size.
  scale_size = 1024;
  transfer_start_adr = 0x10000;
  const std::string line =
      std::string("IMAGE1      ") + "Description of this image file  " + "   03/07/1996";
  // The line is 57 characters, 12 of name, 32 of description and 13 of date, so the buffer needs
  // 58 bytes with the terminator. The screen shows the first 44, which leaves the date out.
  std::strcpy(file_info_buf[3], line.c_str());
  file_info[3] = file_info_buf[3];
  window_ptr = 3;
  dxprint(std::string(80, '#').c_str(), 24, 1, 0x70);
  draw_screen(13, 1);
  EXPECT_EQ(row_text(9, 25, 5), "1024K");
  EXPECT_EQ(row_text(9, 67, 6), "10000H");
  EXPECT_EQ(row_text(25, 1, 13), " File Info:  ");
  EXPECT_EQ(row_text(25, 14, 45), line.substr(0, 44) + " ");
  EXPECT_EQ(attr_at(25, 14), 7);
  // The screen clears columns 1 to 50 of row 24; the # at column 51 must stay.
  EXPECT_EQ(row_text(24, 1, 51), std::string(50, ' ') + "#");
  EXPECT_TRUE(has_info_window());
}

TEST_F(Catalogue, FileLineWithoutAFileShowsOnlyItsLabel) {
  // window_ptr picks the entry of file_info to show, and this test gives entry 2 no line.
  window_ptr = 2;  // no line texts set up
  draw_file_info_during_xfer();
  EXPECT_EQ(row_text(25, 1, 20), " File Info:         ");
}

TEST_F(Catalogue, InformationWindowBeforeAndAfterAQuery) {
  // Before a query the numbers stay blank and are not shown as 0, while the K and H units are
  // drawn.
  draw_pos_info_window();
  EXPECT_EQ(attr_at(13, 56), 6);
  EXPECT_EQ(attr_at(16, 60), 6);  // the interior takes the box's fill
  EXPECT_EQ(platform::screen().at(13, 59).ch, 0xC4);
  EXPECT_EQ(row_text(13, 60, 17), " POS Information ");
  EXPECT_EQ(platform::screen().at(13, 77).ch, 0xC4);
  EXPECT_EQ(row_text(15, 57, 22), "RAM Size :           K");
  EXPECT_EQ(row_text(17, 57, 15), "Database       ");
  EXPECT_EQ(row_text(18, 57, 22), "Memory Size :        K");
  EXPECT_EQ(row_text(20, 57, 15), "Database       ");
  EXPECT_EQ(row_text(21, 57, 22), "Start Address :      H");
  EXPECT_EQ(platform::screen().at(16, 56).ch, 0xBA);
  memory_size = 1024;
  program_size = 512;
  memory_start_adr = 0x60000;
  draw_pos_info_window();
  EXPECT_EQ(row_text(15, 74, 5), "1024K");
  EXPECT_EQ(row_text(18, 74, 5), " 512K");
  EXPECT_EQ(row_text(21, 73, 6), "60000H");
  // The figures end at column 78, right beside the frame; this shows that they did not run over
  // it.
  EXPECT_EQ(platform::screen().at(21, 79).ch, 0xBA);
}

}  // namespace
