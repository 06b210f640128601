#include <clocale>

#include "app/menus.h"
#include "cli/commands.h"
#include "cli/shell_tools.h"
#include "platform/terminal_host.h"
#include "screens/transfer_controls.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  // The tools for the shell answer on standard output and never take over the terminal.
  if (const int status = run_shell_tool(argc, argv); status >= 0) return status;
  if (const int status = run_command_line(argc, argv); status >= 0) return status;
  platform::install_terminal_host();
  // The full screen answers the line's waits: its keys pause and stop, its clock runs.
  const FrontEnd front_end(screen_observer());
  zarnxu_main(argc, argv);
}
