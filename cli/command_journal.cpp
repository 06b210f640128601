#include "cli/command_journal.h"

#include <cinttypes>
#include <cstdio>

#include "cli/exit_status.h"

namespace {

std::string range_text(int32_t start, int32_t size) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%5.5" PRIX32 "H %dK", static_cast<uint32_t>(start),
                static_cast<int>(size / 1024));
  return buf;
}

void warn(const std::string& what) {
  std::fprintf(stderr, "zarnxu: warning: %s\n", what.c_str());
}

}  // namespace

bool find_journal(JournalKind kind, const std::string& device, Journal* journal,
                  ResumeRefusal* out) {
  std::string why;
  const JournalLoad load = load_journal(kind, device, journal, &why);
  if (load == JournalLoad::kLoaded) return true;
  if (load == JournalLoad::kDamaged) warn("journal ignored: " + why);
  out->exit_status = cli_status::kUsage;
  out->message = std::string("--resume: no stopped ") +
                 (kind == JournalKind::kWrite ? "write" : "read") + " to go on with on " + device;
  return false;
}

bool journal_matches(const Journal& journal, int32_t start, int32_t size, ResumeRefusal* out) {
  const TerminalFigures now = terminal_figures_from_state();
  const char* what = journal.kind == JournalKind::kWrite ? "write" : "read";
  if (now != journal.figures) {
    out->exit_status = cli_status::kRefused;
    out->message = std::string("--resume: the terminal's figures are not those of the stopped ") +
                   what + ": now " + figures_words(now) + "; then " +
                   figures_words(journal.figures);
    return false;
  }
  if (start != journal.start || size != journal.size) {
    out->exit_status = cli_status::kRefused;
    out->message = std::string("--resume: the range ") + range_text(start, size) +
                   " is not that of the stopped " + what + ", " +
                   range_text(journal.start, journal.size);
    return false;
  }
  return true;
}

void keep_journal(const Journal& journal) {
  std::string why;
  if (!save_journal(journal, &why)) warn("journal not kept: " + why);
}

void forget_journal(JournalKind kind, const std::string& device) {
  std::string why;
  if (!drop_journal(kind, device, &why)) warn("journal not removed: " + why);
}
