// The console primitives: what they leave in the cell buffer, the cursor, keys and the tone.
#include <gtest/gtest.h>

#include <string>

#include "console/beep.h"
#include "console/cells.h"
#include "console/cursor_and_drive.h"
#include "console/keys.h"
#include "platform/screen.h"
#include "support/fake_host.h"

using testing_support::attr_at;
using testing_support::FakeHost;
using testing_support::row_text;

namespace {

uint8_t ch_at(int row, int col) {
  return platform::screen().at(row, col).ch;
}

TEST(Dxprint, NullTextLeavesTheScreenAlone) {
  FakeHost host;
  const platform::ScreenBuffer before = platform::screen();
  EXPECT_EQ(dxprint(nullptr, 5, 5, 0x70), 0);
  EXPECT_EQ(platform::screen().cells, before.cells);
}

// The count returned takes in both rows, 80 + 5 = 85. Column 6 of row 2 keeps attribute 7, so the
// cell after the text is untouched.
TEST(Dxprint, RunsPastColumn80OntoTheNextRow) {
  FakeHost host;
  const std::string text = std::string(80, 'a') + "BCDEF";
  EXPECT_EQ(dxprint(text.c_str(), 1, 1, 0x70), 85);
  EXPECT_EQ(row_text(1), std::string(80, 'a'));
  EXPECT_EQ(row_text(2, 1, 6), "BCDEF ");
  EXPECT_EQ(attr_at(2, 5), 0x70);
  EXPECT_EQ(attr_at(2, 6), 7);
}

TEST(Dxprint, StopsAtTheEndOfThePage) {
  FakeHost host;
  // Columns 75 to 80 leave six cells, so six of the ten characters are written, and the count
  // returned is of those, not of the text's length.
  EXPECT_EQ(dxprint("0123456789", 25, 75, 7), 6);
  EXPECT_EQ(row_text(25, 75, 6), "012345");
  EXPECT_EQ(row_text(1, 1, 4), "    ");  // nothing wrapped round to the top
}

// Carriage return and line feed take up columns 2 and 3 like letters; the blank row 4 shows that
// the line feed moved nothing down.
TEST(Dxprint, EveryByteIsAGlyph) {
  FakeHost host;
  dxprint("a\r\n\x1b\xc9", 3, 1, 7);
  EXPECT_EQ(ch_at(3, 2), 0x0D);
  EXPECT_EQ(ch_at(3, 3), 0x0A);
  EXPECT_EQ(ch_at(3, 4), 0x1B);
  EXPECT_EQ(ch_at(3, 5), 0xC9);
  EXPECT_EQ(row_text(4, 1, 3), "   ");
}

TEST(Dsprint, WritesOneCell) {
  FakeHost host;
  dsprint(0xDB, 20, 4, 4);
  EXPECT_EQ(ch_at(20, 4), 0xDB);
  EXPECT_EQ(attr_at(20, 4), 4);
  EXPECT_EQ(ch_at(20, 5), ' ');
}

// The six characters a box of a style is built from, as the program uses them.
struct BoxCase {
  int style;
  uint8_t tl, tr, bl, br, vert, horiz;
};

class DboxStyles : public testing::TestWithParam<BoxCase> {};

TEST_P(DboxStyles, CornersSidesAndClearedInterior) {
  FakeHost host;
  const BoxCase c = GetParam();
  // Nine X's cover columns 10 to 18, one more than the box, so the test sees both the interior
  // wiped and column 18 left alone.
  for (int r = 10; r <= 14; ++r) dxprint("XXXXXXXXX", r, 10, 0x70);  // something to erase
  // The arguments are top, left, bottom, right, frame attribute, interior attribute and style, so
  // the frame must show 6 and the cleared cells 3.
  dbox(10, 10, 14, 17, 6, 3, c.style);
  EXPECT_EQ(ch_at(10, 10), c.tl);
  EXPECT_EQ(ch_at(10, 17), c.tr);
  EXPECT_EQ(ch_at(14, 10), c.bl);
  EXPECT_EQ(ch_at(14, 17), c.br);
  for (int col = 11; col <= 16; ++col) {
    EXPECT_EQ(ch_at(10, col), c.horiz);
    EXPECT_EQ(ch_at(14, col), c.horiz);
  }
  for (int r = 11; r <= 13; ++r) {
    EXPECT_EQ(ch_at(r, 10), c.vert);
    EXPECT_EQ(ch_at(r, 17), c.vert);
    EXPECT_EQ(attr_at(r, 10), 6);
    EXPECT_EQ(row_text(r, 11, 6), "      ");
    EXPECT_EQ(attr_at(r, 11), 3);
  }
  EXPECT_EQ(attr_at(10, 12), 6);
  EXPECT_EQ(ch_at(12, 18), 'X');  // the box stops at its right column
}

// The last argument names the instances style0, style1 and so on. GoogleTest needs these names to
// be unique, so a style can be listed once.
INSTANTIATE_TEST_SUITE_P(UsedStyles, DboxStyles,
                         testing::Values(BoxCase{0, 0xDA, 0xBF, 0xC0, 0xD9, 0xB3, 0xC4},
                                         BoxCase{1, 0xD6, 0xB7, 0xD3, 0xBD, 0xBA, 0xC4},
                                         BoxCase{3, 0xC9, 0xBB, 0xC8, 0xBC, 0xBA, 0xCD},
                                         BoxCase{9, 0xCD, 0xCD, 0xCD, 0xCD, ' ', 0xCD},
                                         BoxCase{15, 0xCB, 0xCB, 0xCA, 0xCA, 0xBA, 0xCD}),
                         [](const auto& p) { return "style" + std::to_string(p.param.style); });

TEST(Dbox, FrameOfLinesWithACompartmentJoinedByTJunctions) {
  FakeHost host;
  dbox(2, 1, 4, 80, 3, 3, 9);
  // Drawn second so that its T junctions replace the long box's line at columns 27 and 53; in the
  // other order that line would run over them.
  dbox(2, 27, 4, 53, 3, 3, 15);
  EXPECT_EQ(ch_at(2, 1), 0xCD);
  EXPECT_EQ(ch_at(2, 80), 0xCD);
  EXPECT_EQ(ch_at(3, 1), ' ');  // style 9 has blank sides
  EXPECT_EQ(ch_at(3, 80), ' ');
  EXPECT_EQ(attr_at(3, 1), 3);
  EXPECT_EQ(ch_at(2, 27), 0xCB);
  EXPECT_EQ(ch_at(4, 53), 0xCA);
  EXPECT_EQ(ch_at(3, 27), 0xBA);
  EXPECT_EQ(ch_at(3, 53), 0xBA);
  EXPECT_EQ(ch_at(2, 54), 0xCD);
}

TEST(Dbox, InvertedOrOffPageBoxesDrawNothing) {
  FakeHost host;
  const platform::ScreenBuffer before = platform::screen();
  dbox(10, 20, 5, 30, 3, 3, 3);  // bottom above top
  dbox(5, 30, 10, 20, 3, 3, 3);  // right before left
  dbox(26, 1, 28, 10, 3, 3, 3);  // top-left beyond the page
  EXPECT_EQ(platform::screen().cells, before.cells);
}

TEST(Dbox, StopsAtTheBottomOfThePage) {
  FakeHost host;
  // Rows 26 and 27 fall away and row 25 shows sides, not bottom corners: the box is cut off, not
  // shrunk to fit.
  dbox(24, 1, 27, 10, 3, 3, 0);
  EXPECT_EQ(ch_at(24, 1), 0xDA);
  EXPECT_EQ(ch_at(25, 1), 0xB3);
  EXPECT_EQ(ch_at(25, 10), 0xB3);
}

TEST(Blanking, ClsClearWindowAndClearLineUseAttribute3) {
  FakeHost host;
  for (int r = 1; r <= 25; ++r) dxprint(std::string(80, '#').c_str(), r, 1, 0x70);
  // Both corners are included, rows 8 to 9 and columns 5 to 7, so the # signs at columns 4 and 8
  // and on row 10 must survive.
  clear_window(8, 5, 9, 7);
  EXPECT_EQ(row_text(8, 4, 5), "#   #");
  EXPECT_EQ(row_text(10, 5, 3), "###");
  EXPECT_EQ(attr_at(9, 5), 3);
  EXPECT_EQ(attr_at(9, 8), 0x70);
  clear_line(24);
  EXPECT_EQ(row_text(24), std::string(80, ' '));
  EXPECT_EQ(attr_at(24, 80), 3);
  EXPECT_EQ(row_text(25, 1, 1), "#");
  cls();
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(row_text(r), std::string(80, ' '));
    EXPECT_EQ(attr_at(r, 1), 3);
    EXPECT_EQ(attr_at(r, 80), 3);
  }
}

TEST(Cursor, ShapesAndPosition) {
  FakeHost host;
  cursor_off();
  EXPECT_FALSE(platform::screen().cursor_visible());
  EXPECT_EQ(platform::screen().cursor_start, 20);
  EXPECT_EQ(platform::screen().cursor_end, 0);
  // Kind 0 puts the video segment at 0xB000, so the 0xB800 read below shows that cursor_on itself
  // sets the monitor to colour.
  set_monitor(0, 0);
  cursor_on();  // a terminal counts as a colour adapter
  EXPECT_TRUE(platform::screen().cursor_visible());
  EXPECT_EQ(platform::screen().cursor_start, 6);
  EXPECT_EQ(platform::screen().cursor_end, 7);
  EXPECT_EQ(video_segment(), 0xB800u);
  locate_cursor(11, 39);
  EXPECT_EQ(platform::screen().cursor_row, 11);
  EXPECT_EQ(platform::screen().cursor_col, 39);
}

// The host repaints only a screen marked as written. Each primitive, in turn on one screen,
// must mark it exactly when it changed a cell or the cursor: a change left unmarked would
// never be shown, and a mark for nothing would make every wait compare the whole screen.
struct WriteCase {
  const char* name;
  void (*write)();
  bool changes;
};

// The cases share one screen and depend on their order. "Clearing a clear row" expects no change
// because the case before it emptied row 9; moved ahead of that case, the same call would change
// cells.
TEST(ScreenMark, SetExactlyWhenAPrimitiveChangesTheScreen) {
  FakeHost host;
  const WriteCase cases[] = {
      {"text", [] { dxprint("00:01", 9, 60, 7); }, true},
      {"the same text", [] { dxprint("00:01", 9, 60, 7); }, false},
      {"one character of it new", [] { dxprint("00:02", 9, 60, 7); }, true},
      {"the same text reversed", [] { dxprint("00:02", 9, 60, 0x70); }, true},
      {"one cell", [] { dsprint(0xDB, 20, 4, 4); }, true},
      {"that cell again", [] { dsprint(0xDB, 20, 4, 4); }, false},
      {"a box", [] { dbox(10, 10, 14, 30, 3, 3, 1); }, true},
      {"the box again", [] { dbox(10, 10, 14, 30, 3, 3, 1); }, false},
      {"clearing text", [] { clear_line(9); }, true},
      {"clearing a clear row", [] { clear_line(9); }, false},
      {"the cursor moved", [] { locate_cursor(11, 39); }, true},
      {"the cursor left where it is", [] { locate_cursor(11, 39); }, false},
      {"the cursor hidden", [] { cursor_off(); }, true},
      {"the cursor hidden again", [] { cursor_off(); }, false},
      {"the cursor shown", [] { cursor_on(); }, true},
      {"the whole screen cleared", [] { cls(); }, true},
      {"and cleared again", [] { cls(); }, false},
  };
  for (const WriteCase& c : cases) {
    platform::ScreenBuffer& s = platform::screen();
    // `s` refers to the live screen, while this is a copy taken before the write. The mark is then
    // lowered by hand, because an earlier case may have left it set.
    const platform::ScreenBuffer before = s;
    s.dirty = false;
    c.write();
    const bool changed = s.cells != before.cells || s.cursor_row != before.cursor_row ||
                         s.cursor_col != before.cursor_col ||
                         s.cursor_start != before.cursor_start || s.cursor_end != before.cursor_end;
    // The table's expectation is tested against the real difference, and the mark then against
    // that same difference, so a wrong table entry and a wrong mark fail separately.
    EXPECT_EQ(changed, c.changes) << c.name << ": the case itself is wrong";
    EXPECT_EQ(s.dirty, changed) << c.name;
  }
}

TEST(Monitor, SetMonitorKinds) {
  FakeHost host;
  set_monitor(0, 0);
  EXPECT_EQ(video_segment(), 0xB000u);
  // Kind 2 takes the segment from the second argument. Having 0xA000 in force makes the next step
  // tell: an unknown kind that fell back to 0xB000 or 0xB800 would show.
  set_monitor(2, 0xA000);
  EXPECT_EQ(video_segment(), 0xA000u);
  set_monitor(7, 0x1234);  // unknown kind: unchanged
  EXPECT_EQ(video_segment(), 0xA000u);
  set_monitor(1, 0);
  EXPECT_EQ(video_segment(), 0xB800u);
}

TEST(Keys, InkeyDoesNotWaitAndWaitSleepsUntilAKey) {
  FakeHost host;
  const int64_t start = host.now_ms;
  EXPECT_EQ(inkey(), 0);
  EXPECT_EQ(host.now_ms, start);
  // Time here is the host's clock: the key is due 750 ms ahead, and wait has to bring the clock to
  // exactly that moment through at least one host wait.
  host.key_at(start + 750, key::kF1);
  // F1 comes back as 197, which is 256 less its scan code 59; inkey below reports such a key as a
  // negative number instead.
  EXPECT_EQ(wait(), 197);
  EXPECT_EQ(host.now_ms, start + 750);  // slept until the key arrived, no earlier
  EXPECT_GE(host.waits, 1);
  host.keys({key::kDown, key::kEnter, 'a'});
  EXPECT_EQ(inkey(), -(256 - key::kDown));  // an extended key: minus its scan code
  EXPECT_EQ(wait(), 13);
  EXPECT_EQ(wait(), 'a');
}

TEST(Beep, RingsOnceAndLastsOneToTwoTicks) {
  FakeHost host;
  const int64_t start = host.now_ms;
  beep(1, 1);
  EXPECT_EQ(host.bells, 1);
  // A PC timer tick is about 54.9 ms, so the bounds are one tick rounded down and two rounded up.
  EXPECT_GE(host.now_ms - start, 54);
  EXPECT_LE(host.now_ms - start, 110);
  EXPECT_GE(host.waits, 1);  // slept rather than spun
}

}  // namespace
