// Placeholder until the progress display is in.
#include "transfer/xugraph.h"

void draw_scale(const char*) {}
void update_graph(int16_t, int16_t) {}
int32_t read_start_time() { return 0; }
void time_elapsed(int32_t) {}
int16_t check_stop_pause(int32_t) { return kNothingToReport; }
void signal_xfer_end() {}
void display_info_msg(int16_t) {}
