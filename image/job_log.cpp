/*
 * Turns a finished transfer into one line of JSON and appends it to a log, and computes the CRC-32
 * of an image file's data. A caller fills a JobRecord, partly through fill_job_from_state, which
 * copies figures out of the program's globals; log_job then builds an ordered JSON object and
 * passes its text to the platform layer. Values that are not known are written as null. Host names
 * are stored with their raw bytes, so an object holding one has to be written with json_line.
 */
#include "image/job_log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>

#include "image/data_crc.h"
#include "image/image_info.h"
#include "platform/command_host.h"
#include "platform/dosfs.h"
#include "platform/host.h"
#include "platform/hostfile.h"
#include "platform/serial_devices.h"
#include "state/exchange_modes.h"
#include "state/program_state.h"

namespace {

// Strips spaces only, not tabs or line ends; null gives an empty string. For "  64 " the first
// kept position is 2 and the last is 3, so 3 - 2 + 1 = 2 characters remain.
std::string trimmed(const char* text) {
  std::string s = text != nullptr ? text : "";
  const std::size_t first = s.find_first_not_of(' ');
  // Text of spaces alone has no first position, and substr would throw on npos.
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace

void fill_job_from_state(JobRecord* job, const char* device) {
  job->ram = memory_size;
  job->database_start = memory_start_adr;
  // A version of 0 is stored as an empty string, which job_record_json writes as null.
  job->version = gv_real_bios_version != 0 ? std::to_string(gv_real_bios_version) : "";
  job->command_set = gv_read_op == kExchangePagedRead ? "paged" : "basic";
  job->tovik = gv_tovik_test != 0;
  job->start = transfer_start_adr;
  job->size_kb = kb_of(transfer_size);
  job->port = com_port == 2 ? "COM2" : "COM1";
  if (device != nullptr) job->device = device_by_id(device);
}

// Falls back to the name as given when the device is not listed or has no link. The fallback
// builds a std::string from the pointer, so it must not be null; fill_job_from_state checks that
// first.
std::string device_by_id(const char* device) {
  // An adapter is named by the link that follows it from one plug-in to the next.
  platform::SerialDeviceList present;
  platform::list_serial_devices(&present);
  const int at = platform::find_serial_device(present, device);
  if (at >= 0 && present.devices[at].by_id[0] != '\0') return present.devices[at].by_id;
  return device;
}

// Monotonic time: only the difference of two readings means anything, and setting the wall clock
// does not disturb it.
int64_t job_clock_ms() {
  return platform::host().mono_ms();
}

namespace {

// "%Y-%m-%dT%H:%M:%SZ" of seconds since the epoch.
std::string iso8601_utc(int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // With a four-digit year the text takes 20 characters and its terminator, as in
  // 1970-01-01T00:00:00Z for 0.
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

namespace {

using json = nlohmann::ordered_json;

// Uses the serializer as the test: dump with its default error handler throws type_error on a
// string that is not valid UTF-8.
bool is_utf8(const std::string& text) {
  try {
    (void)json(text).dump();
    return true;
  } catch (const json::type_error&) {
    return false;
  }
}

// A number, or null while it is unknown (-1).
json known(int64_t v) {
  return v < 0 ? json(nullptr) : json(v);
}

// A figure as the screens show it, without their padding, or null when it holds none.
json figure_text(const FigureText& text, bool known_figure) {
  return known_figure ? json(trimmed(text.c_str())) : json(nullptr);
}

// The record as one JSON object, members in a fixed order.
json job_record_json(const JobRecord& job) {
  json o = json::object();
  o["time"] = iso8601_utc(job.time_utc);
  o["operation"] = job.operation;
  o["port"] = job.port;
  put_host_name(o, "device", job.device);
  const bool ram = job.ram && *job.ram >= 0;
  o["ram"] = figure_text(size_text(job.ram), ram);
  // Widened to 64 bits before the multiplication, so a large figure cannot overflow; 640 KB gives
  // 655360.
  o["ram_bytes"] = ram ? json(int64_t{*job.ram} * 1024) : json(nullptr);
  o["database_start"] =
      figure_text(address_text(job.database_start), job.database_start.has_value());
  o["database_start_address"] = known(job.database_start ? int64_t{*job.database_start} : -1);
  // An empty version becomes -1 here so that known turns it into null.
  const int64_t version = job.version.empty() ? -1 : std::atoll(job.version.c_str());
  o["version"] = known(version);
  o["command_set"] = job.command_set;
  o["tovik"] = job.tovik;
  o["start"] = figure_text(address_text(job.start), job.start.has_value());
  o["start_address"] = known(job.start ? int64_t{*job.start} : -1);
  o["size_kb"] = job.size_kb > 0 ? json(job.size_kb) : json(nullptr);
  o["size_bytes"] = job.size_kb > 0 ? json(int64_t{job.size_kb} * 1024) : json(nullptr);
  o["bytes"] = job.bytes;
  o["duration_s"] = static_cast<double>(job.duration_ms) / 1000.0;
  o["naks"] = job.naks;
  o["timeouts"] = job.timeouts;
  o["blocks_in_doubt"] = job.blocks_in_doubt;
  o["outcome"] = job.outcome;
  o["message"] = job.outcome_text;
  if (job.host_path.empty())
    o["file"] = nullptr;
  else
    put_host_name(o, "file", job.host_path);
  char crc[16];
  // Eight hex digits with leading zeros; the text is used only when has_crc is set.
  std::snprintf(crc, sizeof crc, "%08x", job.crc32);
  o["crc32"] = job.has_crc ? json(crc) : json(nullptr);
  o["verify"] = job.verify.empty() ? json(nullptr) : json(job.verify);
  o["differing_blocks"] = known(job.differing_blocks);
  o["first_differing_address"] = known(job.first_differing);
  o["proof"] = job.proof;
  // Present only when true, so a reader has to take its absence as false.
  if (job.joined) o["joined"] = true;
  return o;
}

}  // namespace

void put_host_name(nlohmann::ordered_json& object, const std::string& key,
                   const std::string& name) {
  // The raw bytes go in unchanged; replacement happens only when json_line writes the object. A
  // plain dump of it would throw on bytes that are not UTF-8.
  object[key] = name;
  if (is_utf8(name)) return;
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const char ch : name) {
    // char may be signed, and a negative value would index outside kHex. Byte 0xE9 gives index 14
    // and then 9, so "e9".
    const auto c = static_cast<unsigned char>(ch);
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  object[key + "_hex"] = hex;
}

std::string json_line(const nlohmann::ordered_json& object) {
  // Indent -1 keeps the object on one line, and line ends inside strings are escaped, so one
  // record cannot spread over two log lines.
  return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool parse_json_object(const std::string& line, nlohmann::json* object) {
  *object = nlohmann::json::parse(line, nullptr, false);
  // Parsing runs with exceptions off: bad text yields a discarded value, which is no object. The
  // target is overwritten even when the result is false.
  return object->is_object();
}

bool log_job(const JobRecord& job, std::string* why) {
  if (platform::setting("ZARNXU_JOBLOG") == "off") return true;
  return platform::append_log_line(platform::job_log_path(), json_line(job_record_json(job)), why);
}

// Sets crc and bytes only on success and why only on failure.
bool image_data_crc32(const char* image_path, uint32_t* crc, uint64_t* bytes, std::string* why) {
  PosImageFacts facts{};
  char reason[300];
  if (!examine_pos_image(image_path, &facts, reason, sizeof reason)) {
    *why = reason;
    return false;
  }
  platform::HostFile file;
  // Takes the header first and then the data in pieces, so header_len must not exceed its 16384
  // bytes.
  uint8_t buf[16384];
  // Preset so that a failure which leaves no text of its own still has a reason to report.
  std::snprintf(reason, sizeof reason, "%s", "it ended while it was read");
  if (!file.open(image_path, reason, sizeof reason) ||
      file.read(buf, static_cast<std::size_t>(facts.info.header_len), reason, sizeof reason) !=
          facts.info.header_len) {
    *why = reason;
    return false;
  }
  // The file may hold more or fewer data bytes than the image's size; the smaller count is summed
  // and returned in bytes.
  const uint64_t want = facts.available < facts.size_bytes ? facts.available : facts.size_bytes;
  uint32_t c = 0;
  for (uint64_t done = 0; done < want;) {
    // For 40000 bytes the pieces are 16384, 16384 and 7232.
    const std::size_t n =
        want - done < sizeof buf ? static_cast<std::size_t>(want - done) : sizeof buf;
    // A short read is a failure, so a CRC of only part of the data is not returned.
    if (file.read(buf, n, reason, sizeof reason) != static_cast<long>(n)) {
      *why = reason;
      return false;
    }
    c = crc32_update(c, buf, n);
    done += n;
  }
  *crc = c;
  *bytes = want;
  return true;
}
