// The shared layout: the menu screens, the title row, the highlight movement and the error
// line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/menus.h"
#include "console/cells.h"
#include "console/cursor_and_drive.h"
#include "console/draw_screen.h"
#include "console/frame.h"
#include "console/keys.h"
#include "platform/screen.h"
#include "state/program_state.h"
#include "support/fake_host.h"
#include "support/key_feeder.h"
#include "support/labelled_texts.h"

using testing_support::attr_at;
using testing_support::FakeHost;
using testing_support::KeyFeeder;
using testing_support::row_text;
using testing_support::run_program;

namespace {

// Fixture in which text N reads "TN", so an expected "T13" says which text was drawn where. The
// reset must come first in SetUp, as it clears the text table, the version and the screen
// identifiers that the next steps fill.
class Layout : public testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    texts_.install();
    std::strcpy(version, "3.02");
    init_screen_ids();
  }

  testing_support::LabelledTexts texts_;
  FakeHost host_;
};

// The four items are texts 9, 11, 13 and 17. The prompt of item 3 is text 15, not 14, which is the
// title of the port screen. The highlight covers the three letters in columns 25 to 27 and ends
// before column 28.
TEST_F(Layout, MainMenuWithItem3Highlighted) {
  draw_screen(1, 3);
  EXPECT_EQ(row_text(5, 25, 3), "T13");
  EXPECT_EQ(attr_at(5, 25), 0x70);
  EXPECT_EQ(attr_at(5, 27), 0x70);
  EXPECT_EQ(attr_at(5, 28), 3);
  EXPECT_EQ(row_text(5, 2, 2), "T9");
  EXPECT_EQ(attr_at(5, 2), 7);
  EXPECT_EQ(row_text(5, 12, 3), "T11");
  EXPECT_EQ(attr_at(5, 12), 7);
  EXPECT_EQ(row_text(5, 42, 3), "T17");
  EXPECT_EQ(attr_at(5, 42), 7);
  EXPECT_EQ(row_text(6, 1, 5), " T15 ");
  EXPECT_STREQ(sav_text, "T15");
  EXPECT_EQ(row_text(25, 74, 4), "MTU1");
  EXPECT_EQ(row_text(3, 57, 24), "Version 3.02            ");
}

// The second item has no fixed column: it starts at 2, plus the length of the first item, plus 2.
// "ABCDEF" puts it at column 10, and an empty first item puts it at column 4.
TEST_F(Layout, SubMenuSecondItemFollowsTheFirstByTwoColumns) {
  xfer_text[9] = "ABCDEF";
  draw_screen(2, 2);
  EXPECT_EQ(row_text(5, 2, 6), "ABCDEF");
  EXPECT_EQ(attr_at(5, 2), 7);
  EXPECT_EQ(row_text(5, 8, 5), "  T22");
  EXPECT_EQ(attr_at(5, 10), 0x70);
  EXPECT_STREQ(sav_text, "T23");
  EXPECT_EQ(row_text(25, 74, 4), "RPM1");
  EXPECT_EQ(row_text(3, 57, 4), "T19 ");

  xfer_text[9] = nullptr;  // an empty first item
  draw_screen(2, 1);
  EXPECT_EQ(row_text(5, 1, 7), "   T22 ");
  EXPECT_EQ(attr_at(5, 4), 7);
  EXPECT_STREQ(sav_text, "T10");
}

// Field 0 and the number just past the last item are tried on both menus. The old texts are
// painted first so that the blank rows prove an erasure, while the screen identifier must still be
// drawn.
TEST_F(Layout, HighlightOutsideTheItemsPaintsNoItemAndNoPrompt) {
  dxprint("OLD MENU", 5, 2, 7);
  dxprint("OLD PROMPT", 6, 2, 7);
  for (auto [screen, field] : {std::pair{1, 0}, {1, 5}, {2, 0}, {2, 3}}) {
    draw_screen(static_cast<int16_t>(screen), static_cast<int16_t>(field));
    EXPECT_EQ(row_text(5), std::string(80, ' '));
    EXPECT_EQ(row_text(6), std::string(80, ' '));
    EXPECT_EQ(row_text(25, 74, 4), screen == 1 ? "MTU1" : "RPM1");
  }
}

// Entries 12 and 13 share one identifier, so an identifier does not always lead back to a single
// screen number.
TEST_F(Layout, ScreenIdentifiers) {
  EXPECT_STREQ(scr_id_ptr[0], "(Null)");
  EXPECT_STREQ(scr_id_ptr[8], "RPM7");
  EXPECT_STREQ(scr_id_ptr[12], "WPM4");
  EXPECT_STREQ(scr_id_ptr[13], "WPM4");
  EXPECT_STREQ(scr_id_ptr[14], "WPM5");
  EXPECT_STREQ(scr_id_ptr[15], "SCP1");
}

// The title field is 24 columns wide, from 57 to the right edge at 80. Shorter titles are filled
// up with blanks.
TEST_F(Layout, TitleRowForEachSideAndCutToItsField) {
  struct Case {
    int16_t screen;
    const char* title;
  };
  for (const Case& c : {Case{2, "T19"}, Case{7, "T19"}, Case{9, "T54"}, Case{10, "T55"},
                        Case{13, "T55"}, Case{15, "T14"}}) {
    draw_screen_title(c.screen);
    EXPECT_EQ(row_text(3, 57, 24), c.title + std::string(24 - std::strlen(c.title), ' '))
        << "screen " << c.screen;
    EXPECT_EQ(row_text(3, 2, 3), "T1 ");
    EXPECT_EQ(row_text(3, 29, 3), "T2 ");
  }
  // The frame is drawn so that an overrun would show. The title below has 42 characters, and the
  // 18 past column 80 would land at the start of row 4.
  dbox(2, 1, 4, 80, 3, 3, 9);
  xfer_text[19] = "A title that is much longer than its field";
  draw_screen_title(2);
  EXPECT_EQ(row_text(3, 57, 24), "A title that is much lon");
  EXPECT_EQ(platform::screen().at(4, 1).ch, 0xCD);  // nothing ran over onto the frame
  // A short title after a long one must wipe what the long one left, hence the 20 blanks after
  // "Port".
  xfer_text[14] = "Port";
  draw_screen_title(15);
  EXPECT_EQ(row_text(3, 57, 24), "Port                    ");
}

// The wraps show how many items a screen has: four on screen 1, two on screens 2 and 7, and three
// on screen 5.
TEST(ProcessArrow, ItemCountsAndWrapping) {
  struct Case {
    int16_t screen, current;
    Arrow direction;
    int16_t expected;
  };
  constexpr Arrow L = Arrow::kLeft, R = Arrow::kRight;
  const Case cases[] = {{1, 1, L, 4}, {1, 4, R, 1}, {1, 2, R, 3}, {1, 3, L, 2},
                        {2, 1, L, 2}, {2, 2, R, 1}, {2, 1, R, 2}, {7, 2, R, 1},
                        {7, 1, L, 2}, {5, 3, R, 1}, {5, 1, L, 3}, {9, 2, R, 3}};
  for (const Case& c : cases)
    EXPECT_EQ(process_arrow(c.screen, c.current, c.direction), c.expected)
        << "screen " << c.screen << " item " << c.current << " direction "
        << static_cast<int>(c.direction);
}

// ---- The error line ----

TEST_F(Layout, NonFatalErrorWaitsForF8AndPutsThePromptBack) {
  paint_prompt("the prompt");
  xfer_text[35] = "Press F8 to go on, a longer line than the prompt";
  dxprint("CHOICES", 5, 2, 7);
  locate_cursor(11, 23);
  KeyFeeder feeder(host_);
  // Enter is among the refused keys: it does not dismiss an error.
  feeder.add({'x', key::kEnter, key::kF1});
  std::string message, prompt_while, menu_row;
  int message_attr = 0;
  // Runs when the scripted keys are used up and the error is still waiting, so the screen is noted
  // before F8 takes the message away.
  feeder.when_done = [&] {
    message = row_text(24, 1, 6);
    message_attr = attr_at(24, 2);
    prompt_while = row_text(6, 1, 50);
    menu_row = row_text(5);
    feeder.add({key::kF8});
  };
  EXPECT_EQ(run_program([] { error(ErrorKind::kMessage, 71); }), 0);
  EXPECT_EQ(message, " T71  ");
  EXPECT_EQ(message_attr, 0x70);
  EXPECT_EQ(prompt_while, std::string(" ") + xfer_text[35] + " ");
  EXPECT_EQ(menu_row, std::string(80, ' '));
  EXPECT_EQ(host_.bells, 1 + 3);  // on showing, then each key but F8
  EXPECT_EQ(row_text(24), std::string(80, ' '));
  // Nothing of the longer waiting text is left beside the prompt put back.
  EXPECT_EQ(row_text(6), " the prompt" + std::string(69, ' '));
  EXPECT_EQ(row_text(5), std::string(80, ' '));  // the caller repaints its menu row
  // The cursor is back where locate_cursor put it before the error.
  EXPECT_EQ(platform::screen().cursor_row, 11);
  EXPECT_EQ(platform::screen().cursor_col, 23);
}

// A fatal error starts in column 1 with text 56 and two blanks before its own text, where a plain
// message starts with a blank. After F8 it ends the program, which blanks all 25 rows.
TEST_F(Layout, FatalErrorShowsThePrefixAndEndsTheProgramAfterF8) {
  KeyFeeder feeder(host_);
  feeder.add({'q'});
  std::string message;
  feeder.when_done = [&] {
    message = row_text(24, 1, 9);
    feeder.add({key::kF8});
  };
  EXPECT_EQ(run_program([] { error(ErrorKind::kFatal, 60); }), 0);
  EXPECT_EQ(message, "T56  T60 ");
  // One bell on showing the error and one for the refused 'q'.
  EXPECT_EQ(host_.bells, 2);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(row_text(r), std::string(80, ' '));
  EXPECT_TRUE(platform::screen().cursor_visible());
  EXPECT_EQ(platform::screen().cursor_row, 1);
}

TEST_F(Layout, FatalErrorLineHoldsAtMost79Characters) {
  const std::string prefix(40, 'P'), text(60, 'M');
  // The table holds pointers, not copies, so both strings must live until the program run below
  // has ended.
  xfer_text[56] = prefix.c_str();
  xfer_text[60] = text.c_str();
  KeyFeeder feeder(host_);
  std::string line;
  feeder.when_done = [&] {
    line = row_text(24);
    EXPECT_EQ(row_text(25, 1, 10), std::string(10, ' '));
    feeder.add({key::kF8});
  };
  EXPECT_EQ(run_program([] { error(ErrorKind::kFatal, 60); }), 0);
  // The prefix takes 40 columns and the gap 2, which leaves 37 of the 60 letters to reach column
  // 79. Column 80 stays blank.
  EXPECT_EQ(line, prefix + "  " + std::string(37, 'M') + " ");
}

TEST_F(Layout, PromptIsKeptForRepaintAndLimitedTo79Characters) {
  const std::string longer(90, 'p');
  // Printed whole from column 2, 90 characters would run 11 columns into row 7, which is why that
  // many are checked there. The 79 kept characters and their final zero fill sav_text exactly.
  paint_prompt(longer.c_str());
  EXPECT_EQ(std::strlen(sav_text), 79u);
  EXPECT_EQ(row_text(6, 2, 79), std::string(79, 'p'));
  EXPECT_EQ(row_text(7, 1, 11), std::string(11, ' '));  // the frame row stays clear
}

}  // namespace
