#include <algorithm>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "app/menus.h"
#include "cli/commands.h"
#include "cli/mistyped_command.h"
#include "cli/settings.h"
#include "line/line.h"
#include "platform/terminal_host.h"
#include "screens/transfer_controls.h"

namespace {

bool is_one_of(const char* arg, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(),
                     [arg](const char* w) { return std::strcmp(arg, w) == 0; });
}

}  // namespace

int main(int argc, char** argv) {
  // Only what the program uses of the user's locale: the character set (the terminal's
  // UTF-8) and the language of the system's messages. Dates and numbers are written in fixed
  // forms, and loading every category costs each command its start.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  // A leading --profile NAME picks the settings file's profile for whatever follows.
  std::vector<char*> args(argv, argv + argc);
  std::string profile;
  if (const int status = take_leading_profile(&args, &profile); status >= 0) return status;
  // A command takes it as its own flag.
  std::string profile_flag = "--profile";
  if (!profile.empty() && args.size() >= 2) {
    const std::vector<std::string> commands = cli_command_names();
    if (std::find(commands.begin(), commands.end(), args[1]) != commands.end())
      args.insert(args.begin() + 2, {profile_flag.data(), profile.data()});
  }
  const int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  char** const av = args.data();

  // A mistyped command would otherwise be taken for a port and open the screen.
  if (const int status = refuse_mistyped_command(n, av); status >= 0) return status;
  // The device list names what COM1 and COM2 stand for, which the settings file may give.
  if (n >= 2 && std::strcmp(av[1], "--list-ports") == 0)
    if (const int status = load_program_settings(profile); status >= 0) return status;
  // The commands, and the tools for the shell in their option forms, answer on standard
  // output and never take over the terminal.
  if (const int status = run_command_line(n, av); status >= 0) return status;
  // The full screen reads the settings file too, unless it only answers --help or --version.
  if (!(n == 2 && is_one_of(av[1], {"--help", "-h", "--version"})))
    if (const int status = load_program_settings(profile); status >= 0) return status;
  const platform::InstalledHost host(platform::make_terminal_host());
  // The full screen answers the line's waits: its keys pause and stop, its clock runs.
  ScreenObserver screen;
  const FrontEnd front_end(screen);
  // The full screen's line, which its screens open and pass to the engine: opened when a port
  // is named or chosen or an operation starts, and kept open from one operation to the next.
  Line line;
  const Line::InForce screen_line(line);
  zarnxu_main(n, av);
}
