#include "image/job_log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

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

std::string trimmed(const char* text) {
  std::string s = text != nullptr ? text : "";
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

void add(std::string& out, const char* name, const std::string& value_json) {
  out += out.size() > 1 ? ",\"" : "\"";
  out += name;
  out += "\":";
  out += value_json;
}

std::string number(int64_t v) {
  return std::to_string(v);
}

}  // namespace

void fill_job_from_state(JobRecord* job, const char* device) {
  job->ram = trimmed(memory_size);
  job->database_start = trimmed(memory_start_adr);
  job->version = gv_real_bios_version != 0 ? std::to_string(gv_real_bios_version) : "";
  job->command_set = gv_read_op == kExchangePagedRead ? "paged" : "basic";
  job->tovik = gv_tovik_test != 0;
  job->start_adr = trimmed(transfer_start_adr);
  job->size_kb = size_text_kb(transfer_size);
  const int16_t port = com_port[0] == '2' ? 1 : 0;
  job->port = port == 0 ? "COM1" : "COM2";
  job->device = device;
  // An adapter is named by the link that follows it from one plug-in to the next.
  platform::SerialDeviceList present;
  platform::list_serial_devices(&present);
  const int at = platform::find_serial_device(present, job->device.c_str());
  if (at >= 0 && present.devices[at].by_id[0] != '\0') job->device = present.devices[at].by_id;
}

int64_t job_clock_ms() {
  return platform::host().mono_ms();
}

namespace {

// "%Y-%m-%dT%H:%M:%SZ" of seconds since the epoch.
std::string iso8601_utc(int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

std::string json_quoted(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", c);
          out += esc;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

namespace {

// The record as one JSON object on one line, fields in a fixed order.
std::string job_record_json(const JobRecord& job) {
  std::string out = "{";
  const auto str = [](const std::string& s) { return json_quoted(s); };
  add(out, "time", str(iso8601_utc(job.time_utc)));
  add(out, "operation", str(job.operation));
  add(out, "port", str(job.port));
  add(out, "device", str(job.device));
  add(out, "ram", str(job.ram));
  add(out, "database_start", str(job.database_start));
  add(out, "version", job.version.empty() ? "null" : str(job.version));
  add(out, "command_set", str(job.command_set));
  add(out, "tovik", job.tovik ? "true" : "false");
  add(out, "start", str(job.start_adr));
  add(out, "size_kb", number(job.size_kb));
  add(out, "bytes", number(static_cast<int64_t>(job.bytes)));
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(job.duration_ms) / 1000.0);
  add(out, "duration_s", seconds);
  add(out, "naks", number(job.naks));
  add(out, "timeouts", number(job.timeouts));
  add(out, "blocks_in_doubt", number(job.blocks_in_doubt));
  add(out, "outcome", str(job.outcome));
  add(out, "message", str(job.outcome_text));
  add(out, "file", job.host_path.empty() ? "null" : str(job.host_path));
  char crc[16];
  std::snprintf(crc, sizeof crc, "\"%08x\"", job.crc32);
  add(out, "crc32", job.has_crc ? crc : "null");
  add(out, "verify", job.verify.empty() ? "null" : str(job.verify));
  add(out, "proof", str(job.proof));
  if (job.joined) add(out, "joined", "true");
  return out + "}";
}

}  // namespace

bool log_job(const JobRecord& job, std::string* why) {
  if (platform::setting("ZARNXU_JOBLOG") == "off") return true;
  return platform::append_log_line(platform::job_log_path(), job_record_json(job), why);
}

bool parse_flat_json(const std::string& line, std::map<std::string, std::string>* members) {
  members->clear();
  std::size_t i = 0;
  const auto skip = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
  };
  const auto string_at = [&](std::string* out) {
    if (i >= line.size() || line[i] != '"') return false;
    for (++i; i < line.size(); ++i) {
      char c = line[i];
      if (c == '"') {
        ++i;
        return true;
      }
      if (c == '\\') {
        if (++i >= line.size()) return false;
        switch (line[i]) {
          case 'n':
            c = '\n';
            break;
          case 't':
            c = '\t';
            break;
          case 'r':
            c = '\r';
            break;
          case 'u': {
            if (i + 4 >= line.size()) return false;
            const std::string hex = line.substr(i + 1, 4);
            char* end = nullptr;
            const unsigned long code = std::strtoul(hex.c_str(), &end, 16);
            if (end != hex.c_str() + 4) return false;
            i += 4;
            c = static_cast<char>(code < 0x80 ? code : '?');
            break;
          }
          default:
            c = line[i];
        }
      }
      out->push_back(c);
    }
    return false;
  };
  skip();
  if (i >= line.size() || line[i++] != '{') return false;
  skip();
  if (i < line.size() && line[i] == '}') return true;
  for (;;) {
    skip();
    std::string name, value;
    if (!string_at(&name)) return false;
    skip();
    if (i >= line.size() || line[i++] != ':') return false;
    skip();
    if (i < line.size() && line[i] == '"') {
      if (!string_at(&value)) return false;
    } else {
      const std::size_t from = i;
      while (i < line.size() && line[i] != ',' && line[i] != '}' && line[i] != ' ') ++i;
      value = line.substr(from, i - from);
      if (value.empty() || value[0] == '{' || value[0] == '[') return false;
    }
    (*members)[name] = value;
    skip();
    if (i >= line.size()) return false;
    if (line[i] == '}') {
      ++i;
      skip();
      return i == line.size();
    }
    if (line[i++] != ',') return false;
  }
}

bool image_data_crc32(const char* image_path, uint32_t* crc, uint64_t* bytes, std::string* why) {
  PosImageFacts facts{};
  char reason[300];
  if (!examine_pos_image(image_path, &facts, reason, sizeof reason)) {
    *why = reason;
    return false;
  }
  platform::HostFile file;
  uint8_t buf[16384];
  std::snprintf(reason, sizeof reason, "%s", "it ended while it was read");
  if (!file.open(image_path, reason, sizeof reason) ||
      file.read(buf, static_cast<std::size_t>(facts.info.header_len), reason, sizeof reason) !=
          facts.info.header_len) {
    *why = reason;
    return false;
  }
  const uint64_t want = facts.available < facts.size_bytes ? facts.available : facts.size_bytes;
  uint32_t c = 0;
  for (uint64_t done = 0; done < want;) {
    const std::size_t n =
        want - done < sizeof buf ? static_cast<std::size_t>(want - done) : sizeof buf;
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
