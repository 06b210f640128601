// The exit statuses of the commands, and the one table of them that every --help prints and
// the manual page repeats (a test holds the page to it).
#pragma once

#include <string>

// Exit status, one per kind of ending.
namespace cli_status {
inline constexpr int kDone = 0;
inline constexpr int kDiffer = 1;    // verify or compare found differences
inline constexpr int kUsage = 2;     // the command line is wrong
inline constexpr int kBadImage = 3;  // not an image, its data does not fit, or it is damaged
inline constexpr int kOutput = 4;    // the output cannot be created or written
inline constexpr int kPort = 5;      // the port cannot be opened: missing, busy, permission
inline constexpr int kLine = 6;      // the terminal does not answer, or the line failed
inline constexpr int kRefused = 7;   // refused by the terminal's figures

struct Row {
  const char* status;  // "128+N" for the signals
  const char* meaning;
};

inline constexpr Row kTable[] = {
    {"0", "done (and verified where it verified)"},
    {"1", "verify or compare found differences"},
    {"2", "usage: the command line is wrong, or the settings file is out of form"},
    {"3", "a file is not an image, or its data does not fit its size or is damaged"},
    {"4", "the output cannot be created or written (--force replaces a file)"},
    {"5", "the port cannot be opened: missing, busy or no permission"},
    {"6", "the terminal does not answer, or the line failed after the retries"},
    {"7", "refused by the terminal's figures (size, range, no database, flash page 3)"},
    {"128+N", "stopped by signal N (130 for SIGINT, 143 for SIGTERM)"},
};

// The table as --help prints it: a heading, then one line a status.
inline std::string table_text() {
  std::string out = "Exit status of the commands and of --info, --compare, --list-ports:\n";
  for (const Row& r : kTable) out += std::string("  ") + r.status + "  " + r.meaning + "\n";
  return out;
}
}  // namespace cli_status
