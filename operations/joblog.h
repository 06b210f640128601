// The job log: one JSON line per transfer, full screen or command line, appended to the
// user's state directory (`zarnxu log` shows it), and the small JSON helpers it needs.
#pragma once

#include <cstdint>
#include <map>
#include <string>

struct JobRecord {
  int64_t time_utc = 0;   // seconds since the epoch, when the transfer ended
  std::string operation;  // read, write, verify
  std::string port;       // as asked for: COM1, /dev/ttyUSB0, auto ...
  std::string device;     // the tty, by its serial/by-id name when it has one
  // The terminal's figures as the query left them.
  std::string ram, database_start, version, command_set;
  bool tovik = false;
  std::string start_adr;  // the range: "%5.5lXH" and K
  int32_t size_kb = 0;
  uint64_t bytes = 0;  // moved over the line
  int64_t duration_ms = 0;
  // Counters the transfer may not report; 0 then.
  int64_t naks = 0, timeouts = 0, blocks_in_doubt = 0;
  std::string outcome;       // complete, failed, stopped
  std::string outcome_text;  // what was shown
  std::string host_path;     // the image file, "" when none
  bool has_crc = false;
  uint32_t crc32 = 0;
  std::string verify;  // "" when none ran, else its result in words
  // Which proof beyond the checksum ran: "verified read", "verify", "changed-only" or "none".
  std::string proof = "none";
  // A read whose image was joined from the blocks of a stopped read and those read after it.
  bool joined = false;
};

// The figures of the terminal, the range and the port from the program state.
void fill_job_from_state(JobRecord* job);
// Appends the record unless ZARNXU_JOBLOG is "off"; false with the reason (a warning for the
// caller, never a failed transfer).
bool log_job(const JobRecord& job, std::string* why);

// For the full-screen read and write: the clock a transfer is timed by, and its line once it
// has ended (`dos_image_path` the image saved or written, nullptr when none). The line takes
// the figures the program state holds; a log that cannot be written is left unwritten.
int64_t job_clock_ms();
// `proof` and `verify` as in JobRecord (verify nullptr when none ran).
void log_screen_transfer(const char* kind, int64_t duration_ms, bool complete, uint64_t bytes,
                         const char* dos_image_path, const char* proof = "none",
                         const char* verify = nullptr);

// `text` as a JSON string, quotes included.
std::string json_quoted(const std::string& text);
// The members of one flat JSON object (strings, numbers, true, false, null; no nesting):
// strings unescaped, the others as written. False when the line is no such object.
bool parse_flat_json(const std::string& line, std::map<std::string, std::string>* members);
