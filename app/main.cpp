#include <clocale>

#include "app/menus.h"
#include "cli/commands.h"
#include "platform/terminal_host.h"
#include "screens/transfer_controls.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  // The commands, and the tools for the shell in their option forms, answer on standard
  // output and never take over the terminal.
  if (const int status = run_command_line(argc, argv); status >= 0) return status;
  platform::install_terminal_host();
  // The full screen answers the line's waits: its keys pause and stop, its clock runs.
  const FrontEnd front_end(screen_observer());
  zarnxu_main(argc, argv);
}
