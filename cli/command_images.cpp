#include "cli/command_images.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "cli/exit_status.h"
#include "image/image_catalog.h"
#include "image/job_log.h"
#include "state/program_state.h"
#include "state/text_numbers.h"

const char* const kImagesHelp =
    "Usage: zarnxu images [DIR ...] [--check] [--for-port P] [--json]\n"
    "Lists the images (*.pos) of the directories (default the current one), newest\n"
    "first: name, date, size, start, the state of the data's CRC-32, the description\n"
    "and the origin its header records (the terminal's version and figures, the time\n"
    "of the read, the proof). Only the headers and the files' lengths are read: the\n"
    "CRC column says \"unchecked\" unless --check reads the data.\n"
    "\n"
    "  --check       read each image's data and compare its CRC-32 with the header's\n"
    "  --for-port P  ask the terminal on port P for its figures and mark the images\n"
    "                read from a terminal of the same figures (FIT yes)\n"
    "  --json        one JSON object a line\n";

namespace {

std::string hex32(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}

// A header text without its trailing blanks.
std::string trimmed(const char* s) {
  std::string t = s;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// The same for a terminal: anything not printable as '?'.
std::string shown(const char* s) {
  std::string t = trimmed(s);
  for (char& c : t) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F) c = '?';
  }
  return t;
}

// The CRC column: what is known of the data.
const char* crc_word(const ImageEntry& e) {
  switch (e.check) {
    case DataCheck::kNoOrigin:
      return "none";
    case DataCheck::kBlockDamaged:
      return "block damaged";
    case DataCheck::kMatches:
      return e.data_read ? "matches" : "unchecked";
    case DataCheck::kDiffers:
      return e.data_read ? "differs" : "short";
  }
  return "";
}

const char* fit_word(const ImageEntry& e, const TerminalFigures& here) {
  if (e.origin_state != OriginState::kFound) return "-";
  return e.origin.figures == here ? "yes" : "no";
}

std::string origin_words(const ImageEntry& e) {
  if (e.origin_state != OriginState::kFound) return "no origin recorded";
  char figures[64], when[48];
  figures_text(e.origin.figures, figures, sizeof figures);
  origin_time_text(e.origin.read_utc, when, sizeof when);
  return std::string(figures) + "; read " + when + "; proof " + origin_proof_word(e.origin.proof) +
         "; zarnxu " + e.origin.program;
}

std::string iso_time(int64_t utc) {
  char when[48];
  origin_time_text(utc, when, sizeof when);
  // "2026-12-29 20:12:03 UTC" as "2026-12-29T20:12:03Z".
  std::string t = when;
  if (t.size() == 23 && t.compare(19, 4, " UTC") == 0)
    t = t.substr(0, 10) + "T" + t.substr(11, 8) + "Z";
  return t;
}

std::string image_json(const ImageEntry& e, bool asked, const TerminalFigures& here) {
  const bool found = e.origin_state == OriginState::kFound;
  const TerminalFigures& f = e.origin.figures;
  nlohmann::ordered_json o;
  put_host_name(o, "file", e.path);
  put_host_name(o, "name", e.name);
  o["description"] = trimmed(e.info.description);
  o["date"] = trimmed(e.info.date);
  o["size_kb"] = e.kb;
  o["start"] = e.start;
  o["start_text"] = e.info.start_adr;
  o["header_bytes"] = e.info.header_len;
  o["data_bytes"] = e.available;
  o["crc"] = crc_word(e);
  const auto or_null = [found](nlohmann::ordered_json v) {
    return found ? v : nlohmann::ordered_json(nullptr);
  };
  o["crc32"] = or_null(hex32(e.origin.data_crc));
  o["data_crc32"] = e.data_read ? nlohmann::ordered_json(hex32(e.data_crc)) : nullptr;
  o["origin"] = found;
  o["version"] = found && f.has_version ? nlohmann::ordered_json(f.version) : nullptr;
  o["tovik"] = or_null(f.tovik);
  o["ram_kb"] = or_null(f.ram_kb);
  o["database_start"] = or_null(f.db_start);
  o["database_kb"] = or_null(f.db_kb);
  o["command_set"] = or_null(f.paged ? "paged" : "basic");
  o["read_time"] = or_null(iso_time(e.origin.read_utc));
  o["proof"] = or_null(origin_proof_word(e.origin.proof));
  o["program"] = or_null(std::string(e.origin.program));
  if (asked)
    o["fits"] = found ? nlohmann::ordered_json(f == here) : nlohmann::ordered_json(nullptr);
  return json_line(o);
}

}  // namespace

int refuse_damaged_image(const std::string& image, std::string* why) {
  ImageEntry e;
  std::string reason;
  if (!look_at_image(image, DataLook::kCrc, &e, &reason)) {
    *why = std::string(text(texts::kTextBadHeader)) + ": " + image + ": " + reason;
    return cli_status::kBadImage;
  }
  if (e.check == DataCheck::kMatches || e.check == DataCheck::kNoOrigin) return 0;
  std::string damage;
  if (e.check == DataCheck::kBlockDamaged)
    damage = "its origin block is damaged (its check value does not match)";
  else if (!e.data_read)
    damage = "it holds " + std::to_string(e.available) + " data bytes, its header's CRC-32 " +
             hex32(e.origin.data_crc) + " covers " + std::to_string(e.origin.data_bytes);
  else
    damage = "data CRC-32 " + hex32(e.data_crc) + ", the header's " + hex32(e.origin.data_crc) +
             (e.available < e.origin.data_bytes
                  ? " of " + std::to_string(e.origin.data_bytes) + " bytes, the file holds " +
                        std::to_string(e.available)
                  : "");
  *why = std::string(text(texts::kTextImageDamaged)) + ": " + image + ": " + damage;
  return cli_status::kBadImage;
}

int run_images(const ImagesJob& job) {
  std::vector<std::string> dirs = job.dirs;
  if (dirs.empty()) dirs.push_back(".");
  TerminalFigures here;
  std::string device;
  if (job.ask_terminal) {
    std::string why;
    if (const int status = job.ask_terminal(&here, &device, &why); status != 0) {
      std::fprintf(stderr, "zarnxu: images: %s\n", why.c_str());
      return status;
    }
  }
  std::vector<ImageEntry> images;
  std::vector<std::string> skipped;
  std::string why;
  const DataLook look = job.check ? DataLook::kCrc : DataLook::kHeaderOnly;
  if (!list_images(dirs, look, &images, &skipped, &why)) {
    std::fprintf(stderr, "zarnxu: images: %s\n", why.c_str());
    return cli_status::kUsage;
  }
  for (const std::string& s : skipped) std::fprintf(stderr, "zarnxu: images: %s\n", s.c_str());
  const bool asked = static_cast<bool>(job.ask_terminal);
  if (job.json) {
    for (const ImageEntry& e : images) std::printf("%s\n", image_json(e, asked, here).c_str());
  } else {
    if (asked) {
      char figures[64];
      figures_text(here, figures, sizeof figures);
      std::printf("terminal on %s: %s\n", device.c_str(), figures);
    }
    std::printf("%s%-12s %-10s %5s %-6s %-9s %-32s %s\n", asked ? "FIT " : "", "NAME", "DATE",
                "SIZE", "START", "CRC", "DESCRIPTION", "ORIGIN");
    for (const ImageEntry& e : images) {
      if (asked) std::printf("%-3s ", fit_word(e, here));
      std::printf("%-12s %-10s %4dK %-6s %-9s %-32s %s\n", e.name.c_str(),
                  shown(e.info.date).c_str(), e.kb, e.info.start_adr, crc_word(e),
                  shown(e.info.description).c_str(), origin_words(e).c_str());
    }
    if (!job.check)
      std::printf("(%zu images; headers only: the data's CRC-32 is checked by --check)\n",
                  images.size());
    else
      std::printf("(%zu images; the data's CRC-32 checked)\n", images.size());
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "zarnxu: standard output: %s\n", std::strerror(errno != 0 ? errno : EIO));
    return cli_status::kOutput;
  }
  return 0;
}
