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

// The figures of the terminal, the range and the port from the program state; `device` is
// the port's device, recorded by the name that follows an adapter from one plug-in to the
// next where it has one.
void fill_job_from_state(JobRecord* job, const char* device);
// Appends the record unless ZARNXU_JOBLOG is "off"; false with the reason (a warning for the
// caller, never a failed transfer).
bool log_job(const JobRecord& job, std::string* why);

// The CRC-32 (as zlib.crc32) of an image file's data, the size's worth after its header;
// false with the reason when the file is no image or cannot be read.
bool image_data_crc32(const char* image_path, uint32_t* crc, uint64_t* bytes, std::string* why);

// The clock a transfer is timed by.
int64_t job_clock_ms();

// `text` as a JSON string, quotes included.
std::string json_quoted(const std::string& text);
// The members of one flat JSON object (strings, numbers, true, false, null; no nesting):
// strings unescaped, the others as written. False when the line is no such object.
bool parse_flat_json(const std::string& line, std::map<std::string, std::string>* members);
