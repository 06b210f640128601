#include "cli/mistyped_command.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "cli/commands.h"
#include "cli/exit_status.h"

std::size_t edit_distance(const std::string& a, const std::string& b) {
  // Three rows of the table: the one before the last, the last, and this one.
  std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        row[j] = std::min(row[j], before[j - 2] + 1);
    }
    before.swap(last);
    last.swap(row);
  }
  return last[b.size()];
}

std::string nearest_command(const std::string& word, const std::vector<std::string>& commands) {
  std::string lower = word;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string best;
  std::size_t best_distance = 0;
  for (const std::string& c : commands) {
    const std::size_t d = edit_distance(lower, c);
    if (best.empty() || d < best_distance) {
      best = c;
      best_distance = d;
    }
  }
  // One slip in a short word, two in a longer one: "COM" is not "log", "frobnicate" nothing.
  const std::size_t most = lower.size() <= 4 ? 1 : 2;
  if (best.empty() || best_distance > most) return "";
  return best;
}

bool is_mistyped_command(const char* arg) {
  const std::string s = arg;
  if (s.size() < 2 || std::isalpha(static_cast<unsigned char>(s[0])) == 0) return false;
  for (const char c : s)
    if (std::isalpha(static_cast<unsigned char>(c)) == 0 && c != '-' && c != '_') return false;
  // A word of letters is no port form: COM1 and COM2 carry their digit, a path its slash.
  return true;
}

int refuse_mistyped_command(int argc, const char* const* argv) {
  if (argc < 2 || !is_mistyped_command(argv[1])) return -1;
  const std::vector<std::string> commands = cli_command_names();
  if (std::find(commands.begin(), commands.end(), argv[1]) != commands.end()) return -1;
  const std::string near = nearest_command(argv[1], commands);
  if (near.empty())
    std::fprintf(stderr, "zarnxu: unknown command '%s'; try zarnxu --help\n", argv[1]);
  else
    std::fprintf(stderr, "zarnxu: unknown command '%s'; did you mean '%s'?\n", argv[1],
                 near.c_str());
  return cli_status::kUsage;
}
