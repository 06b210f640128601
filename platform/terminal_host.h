// The host of a real run: the user's terminal through ncurses, the system clocks, signals.
#pragma once

#include <memory>

#include "platform/host.h"

namespace platform {

// The terminal host, to be installed (InstalledHost) for the rest of the run. The terminal
// itself is taken over only when the program first shows something or reads a key, so a
// run that ends on its command line leaves the terminal untouched.
std::unique_ptr<Host> make_terminal_host();

// The curses codes the terminal's description (or the host) gave the keys curses has no name
// for; -1 while a key has none.
struct ExtraKeyCodes {
  int ctrl_home = -1;
  int ctrl_end = -1;
};

// Map of a curses key (wget_wch result) to the program's inkey() value; 0 = not a key.
int translate_curses_key(int status, unsigned code, ExtraKeyCodes extra = {});

}  // namespace platform
