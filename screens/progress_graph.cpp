// The progress graph of a transfer: a framed scale with the size marks, and a staircase of
// bars that rises as blocks go by.
#include "screens/progress_graph.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "console/attributes.h"
#include "console/cells.h"
#include "console/cursor_and_drive.h"
#include "console/screen_layout.h"
#include "state/program_state.h"
#include "state/text_numbers.h"

using namespace texts;

namespace {

namespace graph = layout::graph;

constexpr int kBar = 4;

constexpr uint8_t kFullBlock = 0xDB;
constexpr uint8_t kLowerHalf = 0xDC;
constexpr uint8_t kTick = 0xC2;

// One quarter mark as a label that centres under its tick: five characters for the sizes
// a terminal has.
void quarter_label(int32_t kilobytes, char* out, std::size_t out_size) {
  char mark[16];
  std::snprintf(mark, sizeof mark, "%" PRId32 "K", kilobytes);
  // Each case's precision says the length it has, which the compiler cannot see at -Os.
  switch (std::strlen(mark)) {
    case 2:
      std::snprintf(out, out_size, " %2.2s  ", mark);
      break;
    case 3:
      std::snprintf(out, out_size, " %3.3s ", mark);
      break;
    case 4:
      std::snprintf(out, out_size, "%4.4s ", mark);
      break;
    default:
      std::snprintf(out, out_size, "%s", mark);
      break;
  }
}

// The bar of percentage p (even, 2..100): its column moves right and it grows by half a
// cell every eight points.
void draw_bar(int16_t p) {
  const int col = graph::kBarCol + p / 2;
  const int half_cells = (p + 6) / 8;
  const int cells = (half_cells + 1) / 2;
  for (int i = 0; i < cells; ++i) {
    const bool top = i == cells - 1;
    const uint8_t ch = (top && half_cells % 2 == 1) ? kLowerHalf : kFullBlock;
    dsprint(ch, graph::kBaseRow - i, col, kBar);
  }
}

}  // namespace

void draw_scale(int32_t kb) {
  const int32_t v = std::max<int32_t>(kb, 0);
  std::array<std::array<char, 16>, 4> labels{};
  // The product is taken wide: a size of nine digits still gives its true quarters.
  for (int i = 0; i < 4; ++i)
    quarter_label(static_cast<int32_t>(static_cast<int64_t>(v) * (i + 1) / 4), labels[i].data(),
                  labels[i].size());

  clear_window(graph::kTop, layout::kFirstCol, graph::kBottom, graph::kLastCol);

  char axis[96];
  std::snprintf(axis, sizeof axis, "0K        %s       %s       %s       %s", labels[0].data(),
                labels[1].data(), labels[2].data(), labels[3].data());

  dbox(graph::kBoxTop, graph::kBoxLeft, graph::kBoxBottom, graph::kBoxRight, kAttrPanel, kAttrPanel,
       0);
  for (int col = graph::kFirstTickCol; col <= graph::kLastTickCol; col += graph::kTickStep)
    dsprint(kTick, graph::kBoxBottom, col, kAttrPanel);

  dxprint("                  ", graph::kTitleGap.row, graph::kTitleGap.col, kAttrNormal);
  dxprint(text(kTextGraphTitle), graph::kTitle.row, graph::kTitle.col, kAttrNormal);

  dxprint("0%", graph::kZeroMark.row, graph::kZeroMark.col, kAttrNormal);
  dxprint("100%", graph::kFullMark.row, graph::kFullMark.col, kAttrNormal);
  dxprint(axis, graph::kAxis.row, graph::kAxis.col, kAttrNormal);
}

void update_graph(int16_t blocks_to_do, int16_t blocks_done) {
  if (blocks_to_do <= 0) return;
  // Each pass draws one column. When the graph has fallen 4 or 6 points behind, a pass draws
  // the next missing column and another pass follows, until the real percentage is drawn.
  for (;;) {
    const double percent = static_cast<double>(blocks_done) / blocks_to_do * 100.0;
    if (!(percent > -1000.0 && percent < 1000.0)) break;
    auto p = static_cast<int16_t>(percent);
    const int d = p - last_graph_status;
    bool again = false;
    if (d > 2) {
      if (d == 4)
        p = static_cast<int16_t>(p - 2);
      else if (d == 6)
        p = static_cast<int16_t>(p - 4);
      again = true;
    }
    if (p < 2 || p > 100 || p % 2 != 0) break;
    draw_bar(p);
    if (p == 100) cursor_off();
    last_graph_status = p;
    if (!again) break;
  }
  // A full graph ends the transfer's staircase; the next transfer starts from nothing.
  if (last_graph_status == 100) last_graph_status = 0;
}
