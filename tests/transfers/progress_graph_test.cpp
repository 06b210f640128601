// The scale and the bar staircase of the progress graph.
#include "screens/progress_graph.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/screen.h"
#include "state/program_state.h"
#include "support/fake_host.h"

namespace {

using testing_support::attr_at;
using testing_support::FakeHost;
using testing_support::row_text;

constexpr int kBarAttr = 4;
constexpr int kFrameAttr = 6;
constexpr uint8_t kFull = 0xDB;
constexpr uint8_t kHalf = 0xDC;

class Graph : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    xfer_text[84] = "TRANSFER";
  }
  // The bar in one column, from row 20 up, as 'F' (full block) and 'h' (lower half) until
  // the first cell that holds no bar.
  static std::string bar(int col) {
    std::string out;
    for (int row = 20; row >= 12; --row) {
      const platform::Cell& c = platform::screen().at(row, col);
      if (c.ch == kFull && c.attr == kBarAttr)
        out += 'F';
      else if (c.ch == kHalf && c.attr == kBarAttr)
        out += 'h';
      else
        break;
    }
    return out;
  }
  static std::string bars(int first_col, int last_col) {
    std::string out;
    for (int col = first_col; col <= last_col; ++col) out += bar(col) + "|";
    return out;
  }
  FakeHost host;
};

// The staircase, written out: percentage ranges and the bar each draws.
struct Step {
  int from, to;
  const char* bar;
};
constexpr Step kSteps[] = {
    {2, 8, "h"},          {10, 16, "F"},     {18, 24, "Fh"},     {26, 32, "FF"},
    {34, 40, "FFh"},      {42, 48, "FFF"},   {50, 56, "FFFh"},   {58, 64, "FFFF"},
    {66, 72, "FFFFh"},    {74, 80, "FFFFF"}, {82, 88, "FFFFFh"}, {90, 96, "FFFFFF"},
    {98, 100, "FFFFFFh"},
};

TEST_F(Graph, AWholeTransferBuildsTheStaircaseAndEndsFull) {
  // 64 blocks, the smallest transfer: percentages go up by 1 or 2 and hit odd values.
  for (int16_t done = 1; done <= 64; ++done) update_graph(64, done);
  for (const Step& s : kSteps)
    for (int p = s.from; p <= s.to; p += 2) EXPECT_EQ(bar(3 + p / 2), s.bar) << "percent " << p;
  // Nothing outside the columns of 2 % to 100 %.
  EXPECT_EQ(bar(3), "");
  EXPECT_EQ(bar(54), "");
  EXPECT_EQ(last_graph_status, 0);
  EXPECT_FALSE(platform::screen().cursor_visible());
}

TEST_F(Graph, FirstCallsDrawOneColumnEach) {
  update_graph(50, 1);
  update_graph(50, 2);
  update_graph(50, 3);
  EXPECT_EQ(bars(3, 7), "|h|h|h||");
  EXPECT_EQ(last_graph_status, 6);
  EXPECT_TRUE(platform::screen().cursor_visible());
}

TEST_F(Graph, JumpsAreFilledOrSkipped) {
  struct Case {
    int16_t before, after;  // percent, with 100 blocks
    const char* columns_9_to_13;
    int16_t last;
  } const cases[] = {
      {10, 14, "F|F||||", 14},   // 4 behind: 12 then 14
      {10, 16, "F|F|F|||", 16},  // 6 behind: 12, 14, 16
      {10, 18, "|||Fh||", 18},   // 8 behind: only the newest column
      {10, 20, "||||Fh|", 20},   // column 13 only, 9 to 12 stay empty
      {10, 11, "|||||", 10},     // odd: nothing, and nothing remembered
      {10, 13, "|||||", 10},     // odd after a jump: nothing either
  };
  for (const Case& c : cases) {
    testing_support::clear_screen_buffer();
    last_graph_status = c.before;
    update_graph(100, c.after);
    EXPECT_EQ(bars(9, 13), c.columns_9_to_13) << c.before << " -> " << c.after;
    EXPECT_EQ(last_graph_status, c.last) << c.before << " -> " << c.after;
  }
}

TEST_F(Graph, AnOddPercentageIsDrawnWithTheNextEvenOne) {
  update_graph(100, 10);
  update_graph(100, 11);
  EXPECT_EQ(bars(8, 10), "F|||");
  update_graph(100, 14);
  EXPECT_EQ(bars(8, 10), "F|F|F|");
}

TEST_F(Graph, FallingBehindAtTheEndStillFillsTheLastColumns) {
  last_graph_status = 94;
  update_graph(100, 100);
  EXPECT_EQ(bars(50, 53), "|FFFFFF|FFFFFFh|FFFFFFh|");
  EXPECT_EQ(last_graph_status, 0);
}

TEST_F(Graph, AStoppedTransferLeavesItsPercentageForTheNext) {
  for (int16_t done = 1; done <= 80; ++done) update_graph(200, done);
  EXPECT_EQ(last_graph_status, 40);
  testing_support::clear_screen_buffer();
  // The next transfer's first even percentage lies far below, and is drawn anyway.
  update_graph(64, 3);  // 4 %
  EXPECT_EQ(bar(5), "h");
  EXPECT_EQ(last_graph_status, 4);
}

TEST_F(Graph, OutOfRangeCountsDrawNothing) {
  const struct {
    int16_t to_do, done;
  } cases[] = {{0, 0}, {0, 5}, {64, 0}, {64, -10}, {50, 51}, {1, 32767}, {64, -32768}};
  for (const auto& c : cases) {
    last_graph_status = 50;
    update_graph(c.to_do, c.done);
    EXPECT_EQ(last_graph_status, 50) << c.to_do << "/" << c.done;
  }
  EXPECT_EQ(bars(3, 53), std::string(51, '|'));
}

// ---- The scale ----

TEST_F(Graph, ScaleLabelsSitUnderTheTicks) {
  const struct {
    int32_t size;
    const char* axis;  // row 22 from column 4
  } cases[] = {
      {1024, "0K        256K        512K        768K        1024K"},
      {32, "0K         8K          16K         24K         32K "},
      {64, "0K         16K         32K         48K         64K "},
      {9000, "0K        2250K       4500K       6750K       9000K"},
      // Beyond the sizes of any terminal: the marks are still the value's quarters.
      {999999999, "0K        249999999K       499999999K       7499999"},
  };
  for (const auto& c : cases) {
    draw_scale(c.size);
    EXPECT_EQ(row_text(22, 4, 51), c.axis) << c.size;
  }
}

TEST_F(Graph, ScaleDrawsTheFrameTicksAndTitle) {
  // Leftovers of an earlier transfer must go.
  for (int col = 1; col <= 55; ++col) platform::screen().at(12, col).ch = 'x';
  platform::screen().at(18, 30).ch = kFull;
  platform::screen().at(22, 55).ch = 'x';
  draw_scale(1024);

  EXPECT_EQ(row_text(12, 1, 55), std::string(55, ' '));
  EXPECT_EQ(row_text(18, 30, 1), " ");
  EXPECT_EQ(row_text(22, 55, 1), " ");
  const platform::ScreenBuffer& s = platform::screen();
  EXPECT_EQ(s.at(13, 2).ch, 0xDA);
  EXPECT_EQ(s.at(13, 54).ch, 0xBF);
  EXPECT_EQ(s.at(21, 2).ch, 0xC0);
  EXPECT_EQ(s.at(21, 54).ch, 0xD9);
  EXPECT_EQ(s.at(17, 54).ch, 0xB3);
  EXPECT_EQ(attr_at(17, 54), kFrameAttr);
  EXPECT_EQ(attr_at(17, 30), kFrameAttr);
  for (int col = 3; col <= 53; ++col) {
    const bool tick = col == 4 || col == 16 || col == 28 || col == 40 || col == 52;
    EXPECT_EQ(s.at(21, col).ch, tick ? 0xC2 : 0xC4) << col;
    EXPECT_EQ(attr_at(21, col), kFrameAttr);
  }
  EXPECT_EQ(row_text(13, 20, 20), "\xC4 TRANSFER         \xC4");
  EXPECT_EQ(attr_at(13, 21), 7);
  EXPECT_EQ(attr_at(13, 38), 7);
  EXPECT_EQ(row_text(20, 2, 2), "0%");
  EXPECT_EQ(row_text(14, 1, 4), "100%");
}

TEST_F(Graph, BarsStandInsideTheScale) {
  draw_scale(32);
  for (int16_t done = 1; done <= 64; ++done) update_graph(64, done);
  // The tallest bar reaches the row below the top of the frame and leaves the frame whole.
  EXPECT_EQ(bar(53), "FFFFFFh");
  EXPECT_EQ(platform::screen().at(13, 53).ch, 0xC4);
  EXPECT_EQ(row_text(20, 2, 2), "0%");
  EXPECT_EQ(row_text(22, 4, 2), "0K");
}

}  // namespace
