// What a command shows of a transfer while it runs and when it ends: for people, one line
// redrawn in place on a terminal, or a plain line every tenth and at the end elsewhere; for
// programs, JSON Lines (begin, progress, end, error) as docs/zarnxu-json.schema.json gives
// them; with -q only errors and the verdict of a verify that found differences.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>

enum class ProgressStyle { kTerminal, kPlain, kQuiet, kJson };

// The figures of a transfer at one moment.
struct ProgressFigures {
  std::string operation;  // read, write, verify
  std::string port, device;
  int32_t start = 0;  // terminal address of the range
  int32_t size_kb = 0;
  int64_t blocks_done = 0, blocks_total = 0;
  uint64_t bytes = 0;
  int64_t elapsed_ms = 0;
  int64_t naks = 0, timeouts = 0;
  std::string status;  // running, paused, in doubt, verifying; ended in the end and error events
};

// What a transfer that completed leaves.
struct ProgressResult {
  std::string file;    // host path, "-" for standard output
  uint32_t crc32 = 0;  // of the image data, as zlib.crc32
  std::string verify;  // "verified", "not verified", or how many blocks differ and where
  std::string outcome = "complete";  // complete, differs, refused (a flash write cut short)
  // What a verify found: blocks that differ and the first one's address; -1 while unknown.
  int64_t differing_blocks = -1, first_differing = -1;
  // A read whose image was joined from a stopped read and the read that went on from it.
  bool joined = false;
  // A write of only what differed: the blocks left alone, written, and read back after.
  bool changed_only = false;
  int64_t blocks_left = 0, blocks_written = 0, blocks_read_back = 0;
};

class ProgressReport {
 public:
  // `people` takes the lines for standard error, `programs` those for standard output (JSON).
  ProgressReport(ProgressStyle style, std::function<void(const std::string&)> people,
                 std::function<void(const std::string&)> programs);

  void begin(const ProgressFigures& f, int64_t now_ms);
  // Shown only as often as the style allows: the terminal line at most 4 times a second,
  // the plain line at each tenth, JSON once a second; the last block always.
  void update(const ProgressFigures& f, int64_t now_ms);
  void end(const ProgressFigures& f, const ProgressResult& r);
  // A failure: "zarnxu: <operation>: <message>" for people (even with -q), an error object
  // with the exit status and the outcome (failed, stopped, refused, differs) for programs.
  void error(const ProgressFigures& f, const std::string& message, int exit_status,
             const std::string& outcome = "failed");

 private:
  std::string people_line(const ProgressFigures& f) const;
  nlohmann::ordered_json json_head(const char* event, const ProgressFigures& f) const;

  ProgressStyle style_;
  std::function<void(const std::string&)> people_, programs_;
  int64_t last_shown_ms_ = 0;
  bool shown_once_ = false;
  int last_tenth_ = -1;
  bool line_open_ = false;  // a terminal line waits for its end
};
