// The job log: one JSON line per transfer, full screen or command line, appended to the
// user's state directory (`zarnxu log` shows it), and what the program's JSON lines share:
// the job log and the commands' events both follow docs/zarnxu-json.schema.json.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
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
  std::string outcome;       // complete, differs, failed, stopped, refused
  std::string outcome_text;  // what was shown
  std::string host_path;     // the image file, "" when none
  bool has_crc = false;
  uint32_t crc32 = 0;
  std::string verify;  // "" when none ran, else its result in words
  // What the verify found, -1 while unknown (none ran or it did not finish): the blocks that
  // differ and the terminal address of the first of them (-1 too when none differ).
  int64_t differing_blocks = -1, first_differing = -1;
  // Which proof beyond the checksum ran: "verified read", "verify" or "none".
  std::string proof = "none";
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
// What ended a transfer of the full screen, for its line.
struct ScreenJobEnd {
  const char* outcome = "complete";  // complete, differs, failed, stopped, refused
  const char* message = nullptr;     // what was shown, nullptr for nothing
  const char* proof = "none";        // as in JobRecord
  const char* verify = nullptr;      // nullptr when none ran
  int64_t differing_blocks = -1, first_differing = -1;
  // The range moved, where the program state no longer holds it: -1 takes the state's.
  int64_t start = -1, size_kb = -1;
};
void log_screen_transfer(const char* kind, int64_t duration_ms, const ScreenJobEnd& end,
                         uint64_t bytes, const char* dos_image_path);

// A name from the host (a path, a device) as the member `key`: its text, every byte that is
// not UTF-8 shown as U+FFFD; such a name also gets `key`_hex, its bytes in hexadecimal, so
// that the name itself is not lost.
void put_host_name(nlohmann::ordered_json& object, const std::string& key, const std::string& name);
// The object as one line of JSON, its members in the order they were put in; a string's
// bytes that are not UTF-8 become U+FFFD.
std::string json_line(const nlohmann::ordered_json& object);
// One line of JSON read back: false when it is no JSON object.
bool parse_json_object(const std::string& line, nlohmann::json* object);
// A figure as the screens show it ("512K", "60000H") as a number: the bytes of a size, the
// value of an address; -1 for a text that holds none (the "    K" of no answer).
int64_t size_text_bytes(const std::string& text);
int64_t address_text_number(const std::string& text);
