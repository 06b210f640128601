#include "shell/zarnxu.h"

#include "platform/host.h"

[[noreturn]] void zarnxu_main(int, char**) { platform::exit_program(0); }
[[noreturn]] void selection_process() { platform::exit_program(0); }
void save_int_vectors() {}
void restore_int_vectors() { platform::run_exit_hooks(); }
void error(int16_t, int16_t) {}
void init_screen_ids() {}
void draw_title_box() {}
void draw_screen_frame() {}
void draw_screen_title(int16_t) {}
void draw_screen(int16_t, int16_t) {}
int16_t process_arrow(int16_t, int16_t, int16_t) { return 1; }
void paint_prompt(const char*) {}
