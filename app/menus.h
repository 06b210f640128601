// Start-up, the menu keys and the way out.
#pragma once

#include <cstdint>

#include "console/keys.h"

// What the menu and the start-up run for each item: the operations, and the opening of the
// port named on the command line. The program runs its own (kMenuActions); tests hand in
// recorders to watch the menu alone.
struct MenuActions {
  void (*memory_read)();
  void (*change_memory)();
  void (*memory_write)();
  void (*com_port_setting)();
  int16_t (*open_com_port)(int16_t port_number);
};
extern const MenuActions kMenuActions;

// The program's entry: checks the command line and runs until the operator leaves.
[[noreturn]] void zarnxu_main(int argc, char** argv, const MenuActions& actions = kMenuActions);
[[noreturn]] void selection_process(const MenuActions& actions = kMenuActions);

int16_t process_arrow(int16_t screen_id, int16_t field_currently_highlighted, Arrow direction);
