// The progress graph of a transfer: its scale and its bar.
#pragma once

#include <cstdint>

// The frame and the marks of a transfer of `kb` kilobytes (below zero: none).
void draw_scale(int32_t kb);
void update_graph(int16_t blocks_to_do, int16_t blocks_done);
