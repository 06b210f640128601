#include "cli/command_progress.h"

#include <cstdio>
#include <utility>

#include "image/job_log.h"

namespace {

constexpr int64_t kTerminalEveryMs = 250;
constexpr int64_t kJsonEveryMs = 1000;
constexpr std::size_t kTerminalColumns = 79;

int percent(const ProgressFigures& f) {
  if (f.blocks_total <= 0) return 0;
  return static_cast<int>(f.blocks_done * 100 / f.blocks_total);
}

std::string seconds_text(int64_t ms) {
  char buf[32];
  const int64_t s = ms / 1000;
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60));
  return buf;
}

std::string num(int64_t v) {
  return std::to_string(v);
}

// "61400H", as the screens show an address.
std::string address_text(int32_t address) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%5.5lXH", static_cast<unsigned long>(address));
  return buf;
}

}  // namespace

ProgressReport::ProgressReport(ProgressStyle style, std::function<void(const std::string&)> people,
                               std::function<void(const std::string&)> programs)
    : style_(style), people_(std::move(people)), programs_(std::move(programs)) {}

std::string ProgressReport::people_line(const ProgressFigures& f) const {
  char buf[200];
  const uint64_t rate = f.elapsed_ms > 0 ? f.bytes * 1000 / static_cast<uint64_t>(f.elapsed_ms) : 0;
  std::string left = "--:--";
  if (f.blocks_done > 0 && f.blocks_total > f.blocks_done)
    left = seconds_text(f.elapsed_ms * (f.blocks_total - f.blocks_done) / f.blocks_done);
  else if (f.blocks_total > 0 && f.blocks_done >= f.blocks_total)
    left = "0:00";
  std::snprintf(buf, sizeof buf, "%s %s %dK %3d%% %llu B %llu B/s %s left NAK %lld timeout %lld %s",
                f.operation.c_str(), address_text(f.start).c_str(), f.size_kb, percent(f),
                static_cast<unsigned long long>(f.bytes), static_cast<unsigned long long>(rate),
                left.c_str(), static_cast<long long>(f.naks), static_cast<long long>(f.timeouts),
                f.status.c_str());
  return buf;
}

std::string ProgressReport::json_head(const char* event, const ProgressFigures& f) const {
  std::string head = "{\"event\":";
  head += json_quoted(event);
  return head + ",\"operation\":" + json_quoted(f.operation) + ",\"port\":" + json_quoted(f.port) +
         ",\"device\":" + json_quoted(f.device) +
         ",\"start\":" + json_quoted(address_text(f.start)) + ",\"size_kb\":" + num(f.size_kb) +
         ",\"blocks_done\":" + num(f.blocks_done) + ",\"blocks_total\":" + num(f.blocks_total) +
         ",\"bytes\":" + num(static_cast<int64_t>(f.bytes)) +
         ",\"elapsed_ms\":" + num(f.elapsed_ms) + ",\"naks\":" + num(f.naks) +
         ",\"timeouts\":" + num(f.timeouts) + ",\"status\":" + json_quoted(f.status);
}

void ProgressReport::begin(const ProgressFigures& f, int64_t now_ms) {
  last_shown_ms_ = now_ms;
  shown_once_ = false;
  last_tenth_ = 0;
  if (style_ == ProgressStyle::kJson) programs_(json_head("begin", f) + "}");
}

void ProgressReport::update(const ProgressFigures& f, int64_t now_ms) {
  const bool last = f.blocks_total > 0 && f.blocks_done >= f.blocks_total;
  switch (style_) {
    case ProgressStyle::kQuiet:
      return;
    case ProgressStyle::kTerminal:
      if (!last && shown_once_ && now_ms - last_shown_ms_ < kTerminalEveryMs) return;
      {
        // Back to the line's start, the figures within one row (a line that wrapped could not
        // be redrawn in place), the rest of the old line cleared.
        std::string line = "\r";
        line += people_line(f).substr(0, kTerminalColumns);
        line += "\x1b[K";
        people_(line);
        line_open_ = true;
        break;
      }
    case ProgressStyle::kPlain: {
      const int tenth = percent(f) / 10;
      if (tenth <= last_tenth_ || (tenth == 10 && !last)) return;
      last_tenth_ = tenth;
      people_(people_line(f) + "\n");
      break;
    }
    case ProgressStyle::kJson:
      if (!last && now_ms - last_shown_ms_ < kJsonEveryMs) return;
      programs_(json_head("progress", f) + "}");
      break;
  }
  shown_once_ = true;
  last_shown_ms_ = now_ms;
}

void ProgressReport::end(const ProgressFigures& f, const ProgressResult& r) {
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x", r.crc32);
  if (style_ == ProgressStyle::kJson) {
    std::string end = json_head("end", f) + ",\"file\":" + json_quoted(r.file) +
                      ",\"crc32\":" + json_quoted(crc) + ",\"verify\":" + json_quoted(r.verify);
    if (f.operation == "read") end += std::string(",\"joined\":") + (r.joined ? "true" : "false");
    if (r.changed_only)
      end += ",\"blocks_left\":" + num(r.blocks_left) +
             ",\"blocks_written\":" + num(r.blocks_written) +
             ",\"blocks_read_back\":" + num(r.blocks_read_back);
    programs_(end + "}");
    return;
  }
  if (line_open_) people_("\n");
  line_open_ = false;
  if (style_ == ProgressStyle::kQuiet) return;
  char buf[600];
  std::snprintf(buf, sizeof buf, "%s %s: %llu bytes in %s, CRC-32 %s, %s\n", f.operation.c_str(),
                r.file.c_str(), static_cast<unsigned long long>(f.bytes),
                seconds_text(f.elapsed_ms).c_str(), crc, r.verify.c_str());
  people_(buf);
}

void ProgressReport::error(const ProgressFigures& f, const std::string& message, int exit_status) {
  if (line_open_) people_("\n");
  line_open_ = false;
  people_("zarnxu: " + f.operation + ": " + message + "\n");
  if (style_ == ProgressStyle::kJson)
    programs_(json_head("error", f) + ",\"message\":" + json_quoted(message) +
              ",\"exit_status\":" + num(exit_status) + "}");
}
