#include "image/image_info.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "image/image_origin.h"
#include "platform/hostfile.h"

namespace {

constexpr std::size_t kBlock = 512;  // one read or write command carries this much

// The data are read this much at a time: a whole number of blocks, few reads for an image.
constexpr std::size_t kChunk = 64 * kBlock;

// An image file open at its first data byte, with what its header says.
struct PosImage {
  platform::HostFile file;
  PosHeaderInfo info{};
  int32_t kb = 0;
  uint32_t start = 0;
  uint64_t size_bytes = 0;  // what the size field gives
  uint64_t available = 0;   // bytes after the header
  uint64_t data_len = 0;    // the image's data: the size's worth, or what the file has of it
  uint8_t header[kPosHeaderLen] = {};
  uint32_t crc = 0;  // of the data read so far
};

// "-" names standard input: a pipe from another command.
bool is_stdin(const char* path) {
  return std::strcmp(path, "-") == 0;
}
const char* shown_name(const char* path) {
  return is_stdin(path) ? "standard input" : path;
}

// A terminal address as the screens show it: "61400H".
std::string address_text(int64_t address) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%5.5llXH", static_cast<unsigned long long>(address));
  return buf;
}

// The addresses from `from` up to `to` (not included), with the bytes they hold:
// "60000H-6FFFFH (64K)".
std::string range_text(int64_t from, int64_t to) {
  const int64_t n = to - from;
  const std::string size =
      n % 1024 == 0 ? std::to_string(n / 1024) + "K" : std::to_string(n) + " bytes";
  return address_text(from) + "-" + address_text(to - 1) + " (" + size + ")";
}

// Opens and checks `path` ("-" for standard input where `stdin_allowed`); false with the
// reason in `why`.
bool open_image(const char* path, PosImage* img, char* why, std::size_t why_size,
                bool stdin_allowed = true) {
  char sys[200];
  const bool opened = stdin_allowed && is_stdin(path) ? img->file.open_stdin(sys, sizeof sys)
                                                      : img->file.open(path, sys, sizeof sys);
  if (!opened) {
    std::snprintf(why, why_size, "cannot open: %s", sys);
    return false;
  }
  uint8_t header[kPosHeaderLen];
  const long got = img->file.read(header, kOldPosHeaderLen, sys, sizeof sys);
  if (got < 0) {
    std::snprintf(why, why_size, "cannot read: %s", sys);
    return false;
  }
  if (got < kOldPosHeaderLen) {
    std::snprintf(why, why_size, "not an image: shorter than an image header (%ld bytes)", got);
    return false;
  }
  // The program reads any other file as an older header; here it is named for what it is.
  if (header[45] != 'K' && header[46] != 'K') {
    std::snprintf(why, why_size, "not an image: no size field ending in K at byte 45 or 46");
    return false;
  }
  const int16_t header_len = pos_header_length(header);
  if (header_len == kPosHeaderLen) {
    const long more = img->file.read(header + kOldPosHeaderLen, kPosHeaderLen - kOldPosHeaderLen,
                                     sys, sizeof sys);
    if (more < 0) {
      std::snprintf(why, why_size, "cannot read: %s", sys);
      return false;
    }
    if (more < kPosHeaderLen - kOldPosHeaderLen) {
      std::snprintf(why, why_size, "not an image: shorter than its 256-byte header (%ld bytes)",
                    kOldPosHeaderLen + more);
      return false;
    }
  }
  parse_pos_header(header, header_len, &img->info);
  std::memcpy(img->header, header, sizeof header);
  if (!pos_size_valid(img->info.size)) {
    std::snprintf(why, why_size, "not an image: the size field \"%s\" is not a size in K",
                  img->info.size);
    return false;
  }
  if (!pos_address_valid(img->info.start_adr)) {
    std::snprintf(why, why_size, "not an image: the start address field \"%s\" is not an address",
                  img->info.start_adr);
    return false;
  }
  img->kb = size_text_kb(img->info.size);
  img->start = address_text_value(img->info.start_adr);
  img->size_bytes = static_cast<uint64_t>(img->kb) * 1024;
  img->available = img->file.size() - static_cast<uint64_t>(header_len);
  img->data_len = img->available < img->size_bytes ? img->available : img->size_bytes;
  return true;
}

// A header text for the shell: trailing blanks dropped, anything not printable as '?'.
void print_field(std::FILE* out, const char* label, const char* value) {
  char shown[80];
  std::size_t n = std::strlen(value);
  while (n > 0 && value[n - 1] == ' ') --n;
  if (n >= sizeof shown) n = sizeof shown - 1;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    shown[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  shown[n] = '\0';
  if (n == 0)
    std::fprintf(out, "  %s\n", label);
  else
    std::fprintf(out, "  %-12s %s\n", label, shown);
}

// Reads the next `n` data bytes; false on a read error (reason on `err`).
bool read_block(PosImage& img, const char* path, uint8_t* buf, std::size_t n, std::FILE* err) {
  char sys[200];
  const long got = img.file.read(buf, n, sys, sizeof sys);
  if (got == static_cast<long>(n)) {
    img.crc = crc32_update(img.crc, buf, n);
    return true;
  }
  if (got < 0)
    std::fprintf(err, "zarnxu: %s: cannot read: %s\n", path, sys);
  else
    std::fprintf(err, "zarnxu: %s: ended while it was read\n", path);
  return false;
}

// What the origin block says of data whose CRC-32 over `crc_bytes` is `crc`.
DataCheck origin_check_of(const uint8_t* header, int16_t header_len, uint32_t crc,
                          uint64_t crc_bytes) {
  PosOrigin origin;
  const OriginState state = get_pos_origin(header, header_len, &origin);
  return check_pos_crc(state, origin, crc, crc_bytes);
}

// The origin block's lines of --info: the data's check, then what the block recorded.
void print_origin(std::FILE* out, const uint8_t* header, int16_t header_len, uint32_t crc,
                  uint64_t crc_bytes) {
  PosOrigin o;
  const OriginState state = get_pos_origin(header, header_len, &o);
  std::fprintf(out, "  %-12s %s\n", "origin",
               data_check_words(check_pos_crc(state, o, crc, crc_bytes)));
  if (state != OriginState::kFound) return;
  char figures[64], when[48];
  figures_text(o.figures, figures, sizeof figures);
  origin_time_text(o.read_utc, when, sizeof when);
  std::fprintf(out, "  %-12s CRC-32 %08x of %lu bytes\n", "recorded", o.data_crc,
               static_cast<unsigned long>(o.data_bytes));
  std::fprintf(out, "  %-12s %s\n", "read from", figures);
  std::fprintf(out, "  %-12s %s, proof %s, zarnxu %s\n", "read at", when,
               origin_proof_word(o.proof), o.program);
}

// `separator` goes before the file's lines, once it is known to be an image.
bool info_one(const char* given, std::FILE* out, std::FILE* err, const char* separator) {
  const char* path = shown_name(given);
  PosImage img;
  char why[300];
  if (!open_image(given, &img, why, sizeof why)) {
    std::fprintf(err, "zarnxu: %s: %s\n", path, why);
    return false;
  }
  std::vector<uint8_t> chunk(kChunk);
  for (uint64_t done = 0; done < img.data_len;) {
    const std::size_t n = img.data_len - done < kChunk ? img.data_len - done : kChunk;
    if (!read_block(img, path, chunk.data(), n, err)) return false;
    done += n;
  }
  const uint32_t crc = img.crc;
  const auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
  std::fprintf(out, "%s%s\n", separator, path);
  print_field(out, "description", img.info.description);
  print_field(out, "date", img.info.date);
  std::fprintf(out, "  %-12s %dK (%llu bytes)\n", "size", img.kb, u(img.size_bytes));
  print_field(out, "start", img.info.start_adr);
  print_field(out, "remarks", img.info.remarks);
  std::fprintf(out, "  %-12s %d bytes (%s layout)\n", "header", img.info.header_len,
               img.info.header_len == kPosHeaderLen ? "current" : "older");
  std::fprintf(out, "  %-12s %llu of %llu bytes", "data", u(img.data_len), u(img.size_bytes));
  if (img.available < img.size_bytes)
    std::fprintf(out, ": %llu bytes short, a write would stop at the end of the file\n",
                 u(img.size_bytes - img.available));
  else if (img.available > img.size_bytes)
    std::fprintf(out, ", then %llu bytes that are not part of the image\n",
                 u(img.available - img.size_bytes));
  else
    std::fprintf(out, "\n");
  std::fprintf(out, "  %-12s %08x\n", "crc-32", crc);
  print_origin(out, img.header, img.info.header_len, crc, img.data_len);
  // A short image cannot be written whole: its lines are shown, and the status says so.
  if (img.available < img.size_bytes) {
    std::fprintf(err, "zarnxu: %s: %llu bytes short of its size\n", path,
                 u(img.size_bytes - img.available));
    return false;
  }
  return true;
}

}  // namespace

bool examine_pos_image(const char* path, PosImageFacts* facts, char* why, std::size_t why_size) {
  PosImage img;
  // A write or a verify reads its image twice: a pipe cannot be one.
  if (!open_image(path, &img, why, why_size, false)) return false;
  *facts = PosImageFacts{img.info, img.kb, img.start, img.size_bytes, img.available};
  return true;
}

int pos_info(int n_files, const char* const* files, std::FILE* out, std::FILE* err) {
  int status = 0;
  bool shown = false, stdin_read = false;
  for (int i = 0; i < n_files; ++i) {
    if (is_stdin(files[i])) {
      if (stdin_read) {
        std::fprintf(err, "zarnxu: -: standard input was read already\n");
        status = 1;
        continue;
      }
      stdin_read = true;
    }
    if (info_one(files[i], out, err, shown ? "\n" : ""))
      shown = true;
    else
      status = 1;
    std::fflush(out);
  }
  return status;
}

int pos_compare(const char* a, const char* b, std::FILE* out, std::FILE* err) {
  PosImage img[2];
  const char* paths[2] = {a, b};
  const char* names[2] = {shown_name(a), shown_name(b)};
  if (is_stdin(a) && is_stdin(b)) {
    std::fprintf(err, "zarnxu: -: standard input can be only one of the two images\n");
    return 2;
  }
  std::vector<uint8_t> bytes[2];
  for (int i = 0; i < 2; ++i) {
    char why[300];
    if (!open_image(paths[i], &img[i], why, sizeof why)) {
      std::fprintf(err, "zarnxu: %s: %s\n", names[i], why);
      return 2;
    }
    bytes[i].resize(static_cast<std::size_t>(img[i].data_len));
    if (!bytes[i].empty() && !read_block(img[i], names[i], bytes[i].data(), bytes[i].size(), err))
      return 2;
  }
  bool differ = false;
  if (img[0].start != img[1].start) {
    std::fprintf(out, "start address %s in %s, %s in %s\n", img[0].info.start_adr, names[0],
                 img[1].info.start_adr, names[1]);
    differ = true;
  }
  if (img[0].kb != img[1].kb) {
    std::fprintf(out, "size %dK in %s, %dK in %s\n", img[0].kb, names[0], img[1].kb, names[1]);
    differ = true;
  }
  // Blocks are paired by the terminal address they hold, on the terminal's 512-byte grid.
  const int64_t from[2] = {img[0].start, img[1].start};
  const int64_t to[2] = {from[0] + static_cast<int64_t>(img[0].data_len),
                         from[1] + static_cast<int64_t>(img[1].data_len)};
  const int64_t common_from = std::max(from[0], from[1]);
  const int64_t common_to = std::min(to[0], to[1]);
  const auto kBlockLen = static_cast<int64_t>(kBlock);
  uint64_t differing = 0, compared = 0;
  for (int64_t at = common_from; at < common_to;) {
    const int64_t end = std::min((at / kBlockLen + 1) * kBlockLen, common_to);
    const auto n = static_cast<std::size_t>(end - at);
    ++compared;
    if (std::memcmp(bytes[0].data() + (at - from[0]), bytes[1].data() + (at - from[1]), n) != 0) {
      ++differing;
      std::fprintf(out, "%s\n", address_text(at).c_str());
    }
    at = end;
  }
  // What lies outside the common range belongs to one image only: one line per range.
  struct OnlyIn {
    int64_t from, to;
    int image;
  };
  std::vector<OnlyIn> only;
  for (int i = 0; i < 2; ++i) {
    if (common_from >= common_to) {
      if (from[i] < to[i]) only.push_back({from[i], to[i], i});
      continue;
    }
    if (from[i] < common_from) only.push_back({from[i], common_from, i});
    if (common_to < to[i]) only.push_back({common_to, to[i], i});
  }
  std::sort(only.begin(), only.end(),
            [](const OnlyIn& x, const OnlyIn& y) { return x.from < y.from; });
  for (const OnlyIn& r : only)
    std::fprintf(out, "%s only in %s\n", range_text(r.from, r.to).c_str(), names[r.image]);
  // Two images without an origin block are compared as they always were.
  const DataCheck checks[2] = {
      origin_check_of(img[0].header, img[0].info.header_len, img[0].crc, img[0].data_len),
      origin_check_of(img[1].header, img[1].info.header_len, img[1].crc, img[1].data_len)};
  if (checks[0] != DataCheck::kNoOrigin || checks[1] != DataCheck::kNoOrigin)
    for (int i = 0; i < 2; ++i)
      std::fprintf(out, "%s: %s\n", names[i], data_check_words(checks[i]));
  if (common_from < common_to)
    std::fprintf(out, "%llu of %llu blocks differ in the common range %s\n",
                 static_cast<unsigned long long>(differing),
                 static_cast<unsigned long long>(compared),
                 range_text(common_from, common_to).c_str());
  else
    std::fprintf(out, "no address in common\n");
  std::fflush(out);
  return differ || differing > 0 || !only.empty() ? 1 : 0;
}
