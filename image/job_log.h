// The job log: one JSON line per transfer, full screen or command line, appended to the
// user's state directory (`zarnxu log` shows it), and what the program's JSON lines share:
// the job log and the commands' events both follow docs/zarnxu-json.schema.json.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "state/figure_texts.h"

struct JobRecord {
  int64_t time_utc = 0;   // seconds since the epoch, when the transfer ended
  std::string operation;  // read, write, verify
  std::string port;       // as asked for: COM1, /dev/ttyUSB0, auto ...
  std::string device;     // the tty, by its serial/by-id name when it has one
  // The terminal's figures as the query left them; none where it did not answer.
  SizeKb ram;
  Address database_start;
  std::string version, command_set;
  bool tovik = false;
  Address start;  // the range: none before it was decided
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
  // Which proof beyond the checksum ran: "verified read", "verify", "changed-only" or
  // "none".
  std::string proof = "none";
  // A read whose image was joined from the blocks of a stopped read and those read after it.
  bool joined = false;
};

// The figures of the terminal, the range and the port from the program state; `device` is
// the port's device, recorded by the name that follows an adapter from one plug-in to the
// next where it has one (device_by_id). A caller that has named the device already passes
// nullptr and sets it.
void fill_job_from_state(JobRecord* job, const char* device);
// `device` by its serial/by-id link when it has one, else as given.
std::string device_by_id(const char* device);
// Appends the record unless ZARNXU_JOBLOG is "off"; false with the reason (a warning for the
// caller, never a failed transfer).
bool log_job(const JobRecord& job, std::string* why);

// The CRC-32 (as zlib.crc32) of an image file's data, the size's worth after its header;
// false with the reason when the file is no image or cannot be read.
bool image_data_crc32(const char* image_path, uint32_t* crc, uint64_t* bytes, std::string* why);

// The clock a transfer is timed by.
int64_t job_clock_ms();

// A name from the host (a path, a device) as the member `key`: its text, every byte that is
// not UTF-8 shown as U+FFFD; such a name also gets `key`_hex, its bytes in hexadecimal, so
// that the name itself is not lost.
void put_host_name(nlohmann::ordered_json& object, const std::string& key, const std::string& name);
// The object as one line of JSON, its members in the order they were put in; a string's
// bytes that are not UTF-8 become U+FFFD.
std::string json_line(const nlohmann::ordered_json& object);
// One line of JSON read back: false when it is no JSON object.
bool parse_json_object(const std::string& line, nlohmann::json* object);
