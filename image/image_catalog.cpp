#include "image/image_catalog.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "image/data_crc.h"
#include "platform/hostfile.h"

namespace {

// The data are read this much at a time for their CRC.
constexpr std::size_t kChunk = 64 * 1024;

bool address_field_ok(const char* s) {
  for (int i = 0; i < 5; ++i)
    if (std::isxdigit(static_cast<unsigned char>(s[i])) == 0) return false;
  return s[5] == 'H' && s[6] == '\0';
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The header's date, MM/DD/YYYY, as the start of that day; the oldest of all when it is none.
int64_t date_seconds(const char* date) {
  int m = 0, d = 0, y = 0;
  char end = 0;
  if (std::sscanf(date, "%2d/%2d/%4d%c", &m, &d, &y, &end) != 3 || m < 1 || m > 12 || d < 1 ||
      d > 31)
    return INT64_MIN;
  return days_from_civil(y, m, d) * 86400;
}

}  // namespace

bool look_at_image(const std::string& path, DataLook look, ImageEntry* e, std::string* why) {
  char sys[200];
  platform::HostFile file;
  if (!file.open(path.c_str(), sys, sizeof sys)) {
    *why = std::string("cannot open: ") + sys;
    return false;
  }
  uint8_t header[kPosHeaderLen];
  const long got = file.read(header, kOldPosHeaderLen, sys, sizeof sys);
  if (got < 0) {
    *why = std::string("cannot read: ") + sys;
    return false;
  }
  if (got < kOldPosHeaderLen || (header[45] != 'K' && header[46] != 'K')) {
    *why = "not an image";
    return false;
  }
  const int16_t header_len = pos_header_length(header);
  if (header_len == kPosHeaderLen &&
      file.read(header + kOldPosHeaderLen, kPosHeaderLen - kOldPosHeaderLen, sys, sizeof sys) !=
          kPosHeaderLen - kOldPosHeaderLen) {
    *why = "not an image: shorter than its header";
    return false;
  }
  parse_pos_header(header, header_len, &e->info);
  if (!pos_size_valid(e->info.size) || !address_field_ok(e->info.start_adr)) {
    *why = "not an image: its size or start address field is none";
    return false;
  }
  e->path = path;
  e->kb = size_text_kb(e->info.size);
  e->start = address_text_value(e->info.start_adr);
  e->available = file.size() - static_cast<uint64_t>(header_len);
  e->origin_state = get_pos_origin(header, header_len, &e->origin);
  e->data_read = false;
  e->check = check_pos_crc(e->origin_state, e->origin, e->origin.data_crc, e->origin.data_bytes);
  e->sort_time =
      e->origin_state == OriginState::kFound ? e->origin.read_utc : date_seconds(e->info.date);
  if (e->check != DataCheck::kMatches) return true;
  if (look == DataLook::kHeaderOnly) {
    // Less data than the block covers cannot have its CRC: known without reading it.
    if (e->available < e->origin.data_bytes) e->check = DataCheck::kDiffers;
    return true;
  }
  std::vector<uint8_t> chunk(kChunk);
  uint32_t crc = 0;
  const uint64_t covered = std::min<uint64_t>(e->available, e->origin.data_bytes);
  for (uint64_t left = covered; left > 0;) {
    const std::size_t n = left < kChunk ? static_cast<std::size_t>(left) : kChunk;
    const long r = file.read(chunk.data(), n, sys, sizeof sys);
    if (r != static_cast<long>(n)) {
      *why = r < 0 ? std::string("cannot read: ") + sys : std::string("ended while it was read");
      return false;
    }
    crc = crc32_update(crc, chunk.data(), n);
    left -= n;
  }
  e->data_read = true;
  e->data_crc = crc;
  e->check = check_pos_crc(e->origin_state, e->origin, crc, covered);
  return true;
}

bool list_images(const std::vector<std::string>& dirs, DataLook look,
                 std::vector<ImageEntry>* images, std::vector<std::string>* skipped,
                 std::string* why) {
  for (const std::string& dir : dirs) {
    std::vector<std::string> names;
    if (!platform::list_directory(dir.c_str(), ".pos", &names, why)) {
      *why = dir + ": " + *why;
      return false;
    }
    // The current directory's images are named as `ls` names them.
    const std::string prefix = dir == "." ? "" : dir.empty() || dir.back() == '/' ? dir : dir + "/";
    for (const std::string& name : names) {
      ImageEntry e;
      std::string not_image;
      if (look_at_image(prefix + name, look, &e, &not_image)) {
        e.name = name;
        images->push_back(std::move(e));
      } else {
        skipped->push_back(prefix + name + ": " + not_image);
      }
    }
  }
  std::stable_sort(images->begin(), images->end(), [](const ImageEntry& a, const ImageEntry& b) {
    if (a.sort_time != b.sort_time) return a.sort_time > b.sort_time;
    return a.path < b.path;
  });
  return true;
}
