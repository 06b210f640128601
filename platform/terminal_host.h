// The host of a real run: the user's terminal through ncurses, the system clocks, signals.
#pragma once

#include "platform/host.h"

namespace platform {

// Installs the terminal host for the rest of the process. The terminal itself is taken
// over only when the program first shows something or reads a key, so a run that ends on
// its command line leaves the terminal untouched.
void install_terminal_host();

// Map of a curses key (wget_wch result) to the program's inkey() value; 0 = not a key.
int translate_curses_key(int status, unsigned code);

}  // namespace platform
