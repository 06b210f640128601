// The progress graph of a transfer: its scale and its bar.
#pragma once

#include <cstdint>

void draw_scale(const char* size);
void update_graph(int16_t blocks_to_do, int16_t blocks_done);
