#include "image/image_origin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "image/data_crc.h"
#include "platform/command_host.h"
#include "state/exchange_modes.h"
#include "state/figure_texts.h"
#include "state/program_state.h"

#ifndef ZARNXU_VERSION
#define ZARNXU_VERSION "unknown"
#endif

namespace {

// Field places, counted from the start of the header.
constexpr std::size_t kVersionAt = 122;  // the block's layout version
constexpr std::size_t kLengthAt = 123;   // the block's length, tag to check value
constexpr std::size_t kDataCrcAt = 124;
constexpr std::size_t kDataBytesAt = 128;
constexpr std::size_t kRamAt = 132;
constexpr std::size_t kDbStartAt = 134;
constexpr std::size_t kDbSizeAt = 138;
constexpr std::size_t kFlagsAt = 140;
constexpr std::size_t kTermVersionAt = 141;
constexpr std::size_t kReadTimeAt = 143;
constexpr std::size_t kProofAt = 151;
constexpr std::size_t kProgramAt = 152, kProgramLen = 10;
constexpr std::size_t kCheckAt = 162;
static_assert(kCheckAt + 4 == kOriginAt + kOriginLen);
static_assert(kOriginAt + kOriginLen <= 255, "the block stays inside the filler");

constexpr uint8_t kFlagTovik = 1u << 0;
constexpr uint8_t kFlagPaged = 1u << 1;
constexpr uint8_t kFlagVersion = 1u << 2;

void put_le(uint8_t* at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t get_le(const uint8_t* at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | at[i];
  return v;
}

uint32_t block_check(const uint8_t* header) {
  return crc32_update(0, header + kOriginAt, kCheckAt - kOriginAt);
}

}  // namespace

void put_pos_origin(uint8_t* header, const PosOrigin& o) {
  std::memset(header + kOriginAt, 0xFF, 255 - kOriginAt);
  std::memcpy(header + kOriginAt, kOriginTag, sizeof kOriginTag);
  header[kVersionAt] = kOriginVersion;
  header[kLengthAt] = static_cast<uint8_t>(kOriginLen);
  put_le(header + kDataCrcAt, o.data_crc, 4);
  put_le(header + kDataBytesAt, o.data_bytes, 4);
  put_le(header + kRamAt, static_cast<uint16_t>(o.figures.ram_kb), 2);
  put_le(header + kDbStartAt, static_cast<uint32_t>(o.figures.db_start), 4);
  put_le(header + kDbSizeAt, static_cast<uint16_t>(static_cast<int16_t>(o.figures.db_kb)), 2);
  header[kFlagsAt] =
      static_cast<uint8_t>((o.figures.tovik ? kFlagTovik : 0) | (o.figures.paged ? kFlagPaged : 0) |
                           (o.figures.has_version ? kFlagVersion : 0));
  put_le(header + kTermVersionAt,
         o.figures.has_version ? static_cast<uint16_t>(o.figures.version) : 0u, 2);
  put_le(header + kReadTimeAt, static_cast<uint64_t>(o.read_utc), 8);
  header[kProofAt] = static_cast<uint8_t>(o.proof);
  std::memset(header + kProgramAt, 0, kProgramLen);
  std::memcpy(header + kProgramAt, o.program, strnlen(o.program, kProgramLen));
  put_le(header + kCheckAt, block_check(header), 4);
}

OriginState get_pos_origin(const uint8_t* header, int16_t header_len, PosOrigin* o) {
  if (header_len < 256 || std::memcmp(header + kOriginAt, kOriginTag, sizeof kOriginTag) != 0)
    return OriginState::kNone;
  // A block of a later layout is not read: the image is taken as one without a block.
  if (header[kVersionAt] > kOriginVersion) return OriginState::kNone;
  if (header[kVersionAt] != kOriginVersion || header[kLengthAt] != kOriginLen ||
      get_le(header + kCheckAt, 4) != block_check(header) || header[kProofAt] > 2)
    return OriginState::kDamaged;
  PosOrigin r;
  r.data_crc = static_cast<uint32_t>(get_le(header + kDataCrcAt, 4));
  r.data_bytes = static_cast<uint32_t>(get_le(header + kDataBytesAt, 4));
  r.figures.ram_kb = static_cast<int32_t>(get_le(header + kRamAt, 2));
  r.figures.db_start = static_cast<int32_t>(get_le(header + kDbStartAt, 4));
  r.figures.db_kb = static_cast<int16_t>(get_le(header + kDbSizeAt, 2));
  const uint8_t flags = header[kFlagsAt];
  r.figures.tovik = (flags & kFlagTovik) != 0;
  r.figures.paged = (flags & kFlagPaged) != 0;
  r.figures.has_version = (flags & kFlagVersion) != 0;
  r.figures.version = static_cast<int32_t>(get_le(header + kTermVersionAt, 2));
  r.read_utc = static_cast<int64_t>(get_le(header + kReadTimeAt, 8));
  r.proof = static_cast<OriginProof>(header[kProofAt]);
  std::memcpy(r.program, header + kProgramAt, kProgramLen);
  r.program[kProgramLen] = '\0';
  for (char& c : r.program)
    if (c != '\0' &&
        (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F))
      c = '?';
  *o = r;
  return OriginState::kFound;
}

TerminalFigures terminal_figures_from_state() {
  TerminalFigures f;
  f.ram_kb = kb_of(memory_size);
  f.db_start = address_of(memory_start_adr);
  f.db_kb = program_size.value_or(0);
  f.tovik = gv_tovik_test != 0;
  f.paged = gv_read_op == kExchangePagedRead;
  // A Tovik terminal is asked no version; the one left from an earlier terminal is not its.
  f.has_version = gv_tovik_test == 0 && gv_version_unanswered == 0;
  f.version = f.has_version ? gv_real_bios_version : 0;
  return f;
}

PosOrigin origin_of_read(uint32_t data_crc, uint32_t data_bytes, OriginProof proof) {
  PosOrigin o;
  o.data_crc = data_crc;
  o.data_bytes = data_bytes;
  o.figures = terminal_figures_from_state();
  o.read_utc = platform::utc_seconds();
  o.proof = proof;
  std::snprintf(o.program, sizeof o.program, "%s", ZARNXU_VERSION);
  return o;
}

DataCheck check_pos_crc(OriginState state, const PosOrigin& origin, uint32_t data_crc,
                        uint64_t crc_bytes) {
  if (state == OriginState::kNone) return DataCheck::kNoOrigin;
  if (state == OriginState::kDamaged) return DataCheck::kBlockDamaged;
  return crc_bytes == origin.data_bytes && data_crc == origin.data_crc ? DataCheck::kMatches
                                                                       : DataCheck::kDiffers;
}

DataCheck check_pos_data(const uint8_t* header, int16_t header_len, const uint8_t* data,
                         std::size_t available, PosOrigin* origin, uint32_t* data_crc) {
  PosOrigin o;
  const OriginState state = get_pos_origin(header, header_len, &o);
  if (origin != nullptr) *origin = o;
  if (state != OriginState::kFound) return check_pos_crc(state, o, 0, 0);
  const std::size_t n = available < o.data_bytes ? available : o.data_bytes;
  const uint32_t crc = crc32_update(0, data, n);
  if (data_crc != nullptr) *data_crc = crc;
  return check_pos_crc(state, o, crc, n);
}

const char* data_check_words(DataCheck check) {
  switch (check) {
    case DataCheck::kNoOrigin:
      return "no origin recorded";
    case DataCheck::kMatches:
      return "data CRC-32 matches the header";
    case DataCheck::kDiffers:
      return "data CRC-32 does not match the header";
    case DataCheck::kBlockDamaged:
      return "origin block damaged: its check value does not match";
  }
  return "";
}

void figures_text(const TerminalFigures& f, char* out, std::size_t out_size) {
  char version_text[16];
  if (f.tovik)
    std::snprintf(version_text, sizeof version_text, "Tovik");
  else if (f.has_version)
    std::snprintf(version_text, sizeof version_text, "v%d", static_cast<int>(f.version % 100000));
  else
    std::snprintf(version_text, sizeof version_text, "no version");
  std::snprintf(out, out_size, "%s, %dK RAM, %dK at %05lXH, %s", version_text,
                static_cast<int>(f.ram_kb % 100000), static_cast<int>(f.db_kb % 100000),
                static_cast<unsigned long>(f.db_start) & 0xFFFFFFul, f.paged ? "paged" : "basic");
}

const char* origin_proof_word(OriginProof proof) {
  switch (proof) {
    case OriginProof::kNone:
      return "none";
    case OriginProof::kVerifiedRead:
      return "verified read";
    case OriginProof::kJoined:
      return "joined";
  }
  return "none";
}

void origin_time_text(int64_t utc_seconds, char* out, std::size_t out_size) {
  const auto t = static_cast<std::time_t>(utc_seconds);
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr ||
      std::strftime(out, out_size, "%Y-%m-%d %H:%M:%S UTC", &tm) == 0) {
    std::snprintf(out, out_size, "%lld s", static_cast<long long>(utc_seconds));
  }
}
