// Start-up, the menus, the error line and the way out.
#pragma once

#include <cstdint>

// The program's entry: checks the command line and runs until the operator leaves.
[[noreturn]] void zarnxu_main(int argc, char** argv);
[[noreturn]] void selection_process();

void save_int_vectors();
void restore_int_vectors();

void error(int16_t error_type, int16_t error_number);
void init_screen_ids();
void draw_title_box();
void draw_screen_frame();
void draw_screen_title(int16_t screen_id);
void draw_screen(int16_t screen_no, int16_t field_to_highlight);
int16_t process_arrow(int16_t screen_id, int16_t field_currently_highlighted, int16_t direction);

// What the menu and the start-up run for each item: the operations, and the opening of the
// port named on the command line. The program starts with the real ones; tests put
// recorders in to watch the menu alone.
struct MenuActions {
  void (*memory_read)();
  void (*change_memory)();
  void (*memory_write)();
  void (*com_port_setting)();
  int16_t (*open_com_port)(const char* port_text);
};
extern MenuActions menu_actions;

// A word for the menu the operation returns to: `lead`, a blank and `where` on row 24 of the
// menu, shown without waiting and cleared by the next key. A `where` too long for the line
// loses its beginning, and "..." stands where it was.
void set_menu_notice(const char* lead, const char* where);

// Paints `text` as the prompt (row 6, column 2) and keeps it in sav_text.
void paint_prompt(const char* prompt);
