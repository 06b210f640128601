/*
 * Turns the figures of a transfer into output, as text lines through people_ or JSON lines through
 * programs_. The caller starts with begin, feeds update as blocks move, and finishes with end or
 * error; begin resets the throttling state that update checks before it shows anything. Time comes
 * in as an argument, so nothing here reads a clock. The text lines and JSON events are built from
 * the caller's figures on each call, and an open terminal line is remembered so that end and error
 * can close it first.
 */
#include "cli/command_progress.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

#include "image/job_log.h"

namespace {

constexpr int64_t kTerminalEveryMs = 250;
constexpr int64_t kJsonEveryMs = 1000;
constexpr std::size_t kTerminalColumns = 79;

int percent(const ProgressFigures& f) {
  if (f.blocks_total <= 0) return 0;
  // Multiplying first keeps the integer division useful, and rounding down means 1599 of 1600
  // blocks gives 99, so 100 appears only once every block is done.
  return static_cast<int>(f.blocks_done * 100 / f.blocks_total);
}

std::string seconds_text(int64_t ms) {
  char buf[32];
  const int64_t s = ms / 1000;
  // 3725000 ms is 3725 s and gives "1:02:05"; below an hour the hours are dropped, so 59999 ms
  // gives "0:59".
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60));
  return buf;
}

using json = nlohmann::ordered_json;

// A number, or null while it is unknown (-1).
json known(int64_t v) {
  // Zero stays a number, so a verify that found no differences is distinct from one whose count is
  // unknown.
  return v < 0 ? json(nullptr) : json(v);
}

// "61400H", as the screens show an address.
std::string address_text(int32_t address) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%5.5lXH", static_cast<unsigned long>(address));
  return buf;
}

}  // namespace

// people_ must be callable in every style, because error uses it even for JSON; programs_ is
// called only in the JSON style.
ProgressReport::ProgressReport(ProgressStyle style, std::function<void(const std::string&)> people,
                               std::function<void(const std::string&)> programs)
    : style_(style), people_(std::move(people)), programs_(std::move(programs)) {}

std::string ProgressReport::people_line(const ProgressFigures& f) const {
  char buf[200];
  // The average since the start, not the current speed; 51200 bytes in 4000 ms gives 12800 B/s.
  const uint64_t rate = f.elapsed_ms > 0 ? f.bytes * 1000 / static_cast<uint64_t>(f.elapsed_ms) : 0;
  std::string left = "--:--";
  // Assumes the remaining blocks take as long on average as those done: 25 of 100 blocks in 10000
  // ms leaves 10000 * 75 / 25 = 30000 ms, "0:30". With no block done there is nothing to divide
  // by, so the dashes stay.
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

// The members every event has, in a fixed order; the address and the size as the screens
// show them and as numbers.
nlohmann::ordered_json ProgressReport::json_head(const char* event,
                                                 const ProgressFigures& f) const {
  json o = json::object();
  o["event"] = event;
  o["operation"] = f.operation;
  put_host_name(o, "port", f.port);
  put_host_name(o, "device", f.device);
  o["start"] = address_text(f.start);
  o["start_address"] = f.start;
  o["size_kb"] = f.size_kb;
  // Widened before multiplying, so the product is not limited to 32 bits.
  o["size_bytes"] = int64_t{f.size_kb} * 1024;
  o["blocks_done"] = f.blocks_done;
  o["blocks_total"] = f.blocks_total;
  o["bytes"] = f.bytes;
  o["elapsed_ms"] = f.elapsed_ms;
  o["naks"] = f.naks;
  o["timeouts"] = f.timeouts;
  o["status"] = f.status;
  return o;
}

void ProgressReport::begin(const ProgressFigures& f, int64_t now_ms) {
  // JSON waits a full interval from here, as the begin event has just given the figures.
  // line_open_ is left alone: a second begin before end, as for a write followed by its verify,
  // goes on redrawing the same terminal line.
  last_shown_ms_ = now_ms;
  shown_once_ = false;
  last_tenth_ = 0;
  if (style_ == ProgressStyle::kJson) programs_(json_line(json_head("begin", f)));
}

void ProgressReport::update(const ProgressFigures& f, int64_t now_ms) {
  // Lets the final figures past the time limits below.
  const bool last = f.blocks_total > 0 && f.blocks_done >= f.blocks_total;
  switch (style_) {
    case ProgressStyle::kQuiet:
      return;
    case ProgressStyle::kTerminal:
      // shown_once_ lets the first line appear at once instead of an interval after begin.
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
      // A jump from 9% to 35% prints one line, not three, and nothing is printed below 10%.
      if (tenth <= last_tenth_ || (tenth == 10 && !last)) return;
      last_tenth_ = tenth;
      people_(people_line(f) + "\n");
      break;
    }
    case ProgressStyle::kJson:
      if (!last && now_ms - last_shown_ms_ < kJsonEveryMs) return;
      programs_(json_line(json_head("progress", f)));
      break;
  }
  // Reached only when something was shown; suppressed calls return earlier, so the interval runs
  // from the last output.
  shown_once_ = true;
  last_shown_ms_ = now_ms;
}

void ProgressReport::end(const ProgressFigures& f, const ProgressResult& r) {
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x", r.crc32);
  if (style_ == ProgressStyle::kJson) {
    // The caller's figures are const, so the final status is set on a copy.
    ProgressFigures ended = f;
    ended.status = "ended";
    json o = json_head("end", ended);
    o["outcome"] = r.outcome;
    put_host_name(o, "file", r.file);
    o["crc32"] = crc;
    o["verify"] = r.verify;
    o["differing_blocks"] = known(r.differing_blocks);
    o["first_differing_address"] = known(r.first_differing);
    if (f.operation == "read") o["joined"] = r.joined;
    // The counts are left out for other transfers, where their zeros would look like results.
    if (r.changed_only) {
      o["blocks_left"] = r.blocks_left;
      o["blocks_written"] = r.blocks_written;
      o["blocks_read_back"] = r.blocks_read_back;
    }
    programs_(json_line(o));
    return;
  }
  // Without this newline the summary would continue on the progress line.
  if (line_open_) people_("\n");
  line_open_ = false;
  // Quiet hides progress, never a verdict of blocks that differ.
  if (style_ == ProgressStyle::kQuiet && r.outcome != "differs") return;
  char buf[600];
  std::snprintf(buf, sizeof buf, "%s %s: %llu bytes in %s, CRC-32 %s, %s\n", f.operation.c_str(),
                r.file.c_str(), static_cast<unsigned long long>(f.bytes),
                seconds_text(f.elapsed_ms).c_str(), crc, r.verify.c_str());
  people_(buf);
}

void ProgressReport::error(const ProgressFigures& f, const std::string& message, int exit_status,
                           const std::string& outcome) {
  if (line_open_) people_("\n");
  line_open_ = false;
  // Sent in every style, so a JSON run reports a failure both here and as an event.
  people_("zarnxu: " + f.operation + ": " + message + "\n");
  if (style_ == ProgressStyle::kJson) {
    ProgressFigures ended = f;
    ended.status = "ended";
    json o = json_head("error", ended);
    o["outcome"] = outcome;
    o["message"] = message;
    o["exit_status"] = exit_status;
    programs_(json_line(o));
  }
}
