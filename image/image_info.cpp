#include "image/image_info.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "image/image_file.h"
#include "platform/hostfile.h"

namespace {

constexpr std::size_t kBlock = 512;  // one read or write command carries this much

// The data are read this much at a time: a whole number of blocks, few reads for an image.
constexpr std::size_t kChunk = 64 * kBlock;
uint8_t g_chunk[2][kChunk];

// An image file open at its first data byte, with what its header says.
struct PosImage {
  platform::HostFile file;
  PosHeaderInfo info{};
  int32_t kb = 0;
  int32_t start = 0;
  uint64_t size_bytes = 0;  // what the size field gives
  uint64_t available = 0;   // bytes after the header
  uint64_t data_len = 0;    // the image's data: the size's worth, or what the file has of it
};

// "%5.5lXH": five upper-case hexadecimal digits, H.
bool address_text_ok(const char* s) {
  for (int i = 0; i < 5; ++i)
    if (!((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'A' && s[i] <= 'F'))) return false;
  return s[5] == 'H' && s[6] == '\0';
}

// Opens and checks `path`; false with the reason in `why`.
bool open_image(const char* path, PosImage* img, char* why, std::size_t why_size) {
  char sys[200];
  if (!img->file.open(path, sys, sizeof sys)) {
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
  if (!pos_size_valid(img->info.size)) {
    std::snprintf(why, why_size, "not an image: the size field \"%s\" is not a size in K",
                  img->info.size);
    return false;
  }
  if (!address_text_ok(img->info.start_adr)) {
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
  if (got == static_cast<long>(n)) return true;
  if (got < 0)
    std::fprintf(err, "zarnxu: %s: cannot read: %s\n", path, sys);
  else
    std::fprintf(err, "zarnxu: %s: ended while it was read\n", path);
  return false;
}

// `separator` goes before the file's lines, once it is known to be an image.
bool info_one(const char* path, std::FILE* out, std::FILE* err, const char* separator) {
  PosImage img;
  char why[300];
  if (!open_image(path, &img, why, sizeof why)) {
    std::fprintf(err, "zarnxu: %s: %s\n", path, why);
    return false;
  }
  uint32_t crc = 0;
  for (uint64_t done = 0; done < img.data_len;) {
    const std::size_t n = img.data_len - done < kChunk ? img.data_len - done : kChunk;
    if (!read_block(img, path, g_chunk[0], n, err)) return false;
    crc = crc32_update(crc, g_chunk[0], n);
    done += n;
  }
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
  if (!open_image(path, &img, why, why_size)) return false;
  *facts = PosImageFacts{img.info, img.kb, img.start, img.size_bytes, img.available};
  return true;
}

int pos_info(int n_files, const char* const* files, std::FILE* out, std::FILE* err) {
  int status = 0;
  bool shown = false;
  for (int i = 0; i < n_files; ++i) {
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
  for (int i = 0; i < 2; ++i) {
    char why[300];
    if (!open_image(paths[i], &img[i], why, sizeof why)) {
      std::fprintf(err, "zarnxu: %s: %s\n", paths[i], why);
      return 2;
    }
  }
  bool differ = false;
  if (img[0].start != img[1].start) {
    std::fprintf(out, "start address %s in %s, %s in %s; addresses below are those of %s\n",
                 img[0].info.start_adr, a, img[1].info.start_adr, b, a);
    differ = true;
  }
  if (img[0].kb != img[1].kb) {
    std::fprintf(out, "size %dK in %s, %dK in %s\n", img[0].kb, a, img[1].kb, b);
    differ = true;
  }
  const uint64_t blocks[2] = {(img[0].data_len + kBlock - 1) / kBlock,
                              (img[1].data_len + kBlock - 1) / kBlock};
  const uint64_t total = blocks[0] > blocks[1] ? blocks[0] : blocks[1];
  uint64_t differing = 0;
  // A chunk of each at a time; only a chunk that differs is looked at block by block.
  for (uint64_t blk = 0; blk < total;) {
    const uint64_t at = blk * kBlock;
    std::size_t len[2];
    for (int i = 0; i < 2; ++i) {
      len[i] = at >= img[i].data_len
                   ? 0
                   : static_cast<std::size_t>(img[i].data_len - at < kChunk ? img[i].data_len - at
                                                                            : kChunk);
      if (len[i] > 0 && !read_block(img[i], paths[i], g_chunk[i], len[i], err)) return 2;
    }
    const std::size_t longer = len[0] > len[1] ? len[0] : len[1];
    const uint64_t end = blk + (longer + kBlock - 1) / kBlock;
    if (len[0] == len[1] && std::memcmp(g_chunk[0], g_chunk[1], len[0]) == 0) {
      blk = end;
      continue;
    }
    for (std::size_t off = 0; blk < end; ++blk, off += kBlock) {
      std::size_t n[2];
      for (int i = 0; i < 2; ++i) n[i] = len[i] <= off ? 0 : std::min(kBlock, len[i] - off);
      if (n[0] == n[1] && std::memcmp(g_chunk[0] + off, g_chunk[1] + off, n[0]) == 0) continue;
      ++differing;
      const auto address = static_cast<long>(img[0].start + static_cast<int64_t>(blk * kBlock));
      std::fprintf(out, "%5.5lXH", address);
      if (n[0] == 0 || n[1] == 0) std::fprintf(out, " only in %s", n[0] == 0 ? b : a);
      std::fprintf(out, "\n");
    }
  }
  std::fprintf(out, "%llu of %llu blocks differ\n", static_cast<unsigned long long>(differing),
               static_cast<unsigned long long>(total));
  std::fflush(out);
  return differ || differing > 0 ? 1 : 0;
}
