#include "sim/pos_terminal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace zsim {
namespace {

constexpr uint8_t kSoh = 0x01;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr size_t kMaxBlock = 512;
constexpr uint32_t kFlashBase = 0x80000;
constexpr uint32_t kRamWindow = 0x60000;
constexpr uint32_t kFlashWindow = 0xE0000;
constexpr uint64_t kPageSize = 0x20000;
// 896 * 1024 is E0000h, the first flash byte after page 3, which covers C0000h-DFFFFh. Less flash
// than this counts as no page 3 at all.
constexpr size_t kPage3FlashKb = 896;  // flash that reaches into page 3

constexpr int64_t kNsPerMs = 1'000'000;

// Rounds up so that a caller who comes back at the returned millisecond finds the byte already
// due: 572,916 ns gives 1, where plain division would give 0 and a poll too early.
int64_t ceil_ms(int64_t ns) {
  int64_t q = ns / kNsPerMs;
  if (ns % kNsPerMs > 0) ++q;
  return q;
}

// End of the k-th byte (k from 1) of a paced run that starts at `start_ns`.
int64_t paced_end(int64_t start_ns, int64_t k) {
  // Multiplies before dividing and counts from the start of the run, so the rounding does not add
  // up: byte 1 ends at 572,916 ns and byte 2 at 1,145,833 ns, not at twice the first figure.
  return start_ns + k * PosTerminal::kBitsPerByte * 1'000'000'000 / PosTerminal::kBaud;
}

uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void put_le16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x & 0xFF));
  v.push_back(static_cast<uint8_t>(x >> 8));
}

// The version number as the transfer program reads it: bit 7 cleared, leading blanks
// skipped, decimal digits up to the first non-digit.
int version_number(const std::string& text) {
  // At most four characters count, blanks included: "0300" gives 300 and " 200" gives 200. Text
  // without leading digits gives 0, which leaves the paged commands off.
  int n = 0;
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<char>(static_cast<unsigned char>(text[k]) & 0x7F); };
  while (i < text.size() && i < 4 && at(i) == ' ') ++i;
  for (; i < text.size() && i < 4 && at(i) >= '0' && at(i) <= '9'; ++i) n = n * 10 + (at(i) - '0');
  return n;
}

std::vector<uint8_t> make_frame(const uint8_t* header, size_t h, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> f;
  f.reserve(h + data.size() + 4);
  f.push_back(kSoh);
  // The length counts header, data and the checksum, but not the SOH or itself: a parameter reply
  // with 6 data bytes has 1 + 6 + 1 = 8.
  put_le16(f, static_cast<uint16_t>(h + data.size() + 1));
  uint8_t x = 0;
  for (size_t i = 0; i < h; ++i) {
    f.push_back(header[i]);
    x ^= header[i];
  }
  for (uint8_t b : data) {
    f.push_back(b);
    x ^= b;
  }
  f.push_back(x);
  return f;
}

struct KindName {
  FaultKind kind;
  const char* name;
};
constexpr KindName kKindNames[] = {
    {FaultKind::kNak, "nak"},
    {FaultKind::kLostReply, "lost"},
    {FaultKind::kWrongChecksum, "checksum"},
    {FaultKind::kLateReply, "late"},
    {FaultKind::kHangUp, "hangup"},
    {FaultKind::kInsertByte, "insert"},
    {FaultKind::kDropByte, "drop"},
    {FaultKind::kFlipBit, "flip"},
    {FaultKind::kFlipSameBitTwice, "flip2"},
    {FaultKind::kInsertByteReq, "insert-req"},
    {FaultKind::kDropByteReq, "drop-req"},
    {FaultKind::kFlipBitReq, "flip-req"},
    {FaultKind::kFlipSameBitTwiceReq, "flip2-req"},
    {FaultKind::kNakAsAck, "nak-as-ack"},
    {FaultKind::kDamagedParams, "params"},
    {FaultKind::kDoubleAck, "double-ack"},
    {FaultKind::kDamagedPage3, "page3"},
    {FaultKind::kLateDoubleAckNextLost, "late-double-ack"},
    {FaultKind::kReplyAgain, "reply-again"},
};

// These kinds change the request before it is carried out, so complete_frame handles them apart
// from the ones that work on the reply.
bool damages_request(FaultKind k) {
  return k == FaultKind::kInsertByteReq || k == FaultKind::kDropByteReq ||
         k == FaultKind::kFlipBitReq || k == FaultKind::kFlipSameBitTwiceReq;
}

}  // namespace

const char* fault_kind_name(FaultKind kind) {
  for (const KindName& k : kKindNames)
    if (k.kind == kind) return k.name;
  return "?";
}

bool fault_kind_from_name(const std::string& name, FaultKind* kind) {
  for (const KindName& k : kKindNames) {
    if (name == k.name) {
      *kind = k.kind;
      return true;
    }
  }
  return false;
}

SegOff split_address(uint32_t physical) {
  // Past 1 MB only segment FFFFh reaches, up to FFFF:FFFF = 10FFEFh.
  if (physical > 0xFFFFF)
    return {0xFFFF, static_cast<uint16_t>(std::min<uint32_t>(physical, 0x10FFEF) - 0xFFFF0)};
  return {static_cast<uint16_t>(((physical >> 16) & 0xF) << 12),
          static_cast<uint16_t>(physical & 0xFFFF)};
}

// Junk bytes draw from a generator of their own, so turning junk on does not shift the sequence of
// faults that the same seed gives.
PosTerminal::PosTerminal(const Options& options)
    : opt_(options), rng_(options.seed), junk_rng_(options.seed ^ 0x6A756E6Bu) {
  size_t flash_kb = static_cast<size_t>(std::max(opt_.flash_kb, 0));
  // kPresent only ever enlarges the flash: 768 K becomes 896 K. Page 3 then depends on the
  // resulting size alone, so a large flash_kb has it whatever the option says.
  if (opt_.page3 == Page3::kPresent) flash_kb = std::max(flash_kb, kPage3FlashKb);
  page3_present_ = flash_kb >= kPage3FlashKb;
  ram_.assign(static_cast<size_t>(std::max(opt_.ram_kb, 0)) * 1024, 0x00);
  flash_.assign(flash_kb * 1024, 0xFF);
  if (opt_.version) {
    int v = version_number(*opt_.version);
    paged_ = v == 200 || v >= 300;
  }
}

PosTerminal::Cell PosTerminal::locate(uint32_t a, unsigned page) {
  if (a < kFlashBase) {
    uint64_t i = a;
    if (page > 0 && a >= kRamWindow) i += page * kPageSize;
    if (i < ram_.size()) return {&ram_[i], 0};
    return {nullptr, 0xFF};
  }
  uint64_t i = a - kFlashBase;
  if (page > 0 && a >= kFlashWindow) {
    if (page == 3 && !page3_present_) {
      if (opt_.page3 == Page3::kMissingPattern00to3F)
        return {nullptr, static_cast<uint8_t>((a - kFlashWindow) & 0x3F)};
      uint64_t m = i + kPageSize;  // the same window on page 1
      if (m >= flash_.size()) return {nullptr, 0xFF};
      if (opt_.page3 == Page3::kMissingIsPage1) return {&flash_[m], 0};
      return {nullptr, flash_[m]};
    }
    i += page * kPageSize;
  }
  if (i < flash_.size()) return {&flash_[i], 0};
  return {nullptr, 0xFF};
}

void PosTerminal::receive(const uint8_t* data, size_t n, int64_t now_ms) {
  receive_ns(data, n, now_ms * kNsPerMs);
}

void PosTerminal::receive_ns(const uint8_t* data, size_t n, int64_t now_ns) {
  start_junk(now_ns);
  settle_hang_up(now_ns);
  for (size_t k = 0; k < n; ++k) {
    const uint8_t b = data[k];
    // A pending hang-up already closes the input, although the last reply bytes are still going
    // out. The test sits inside the loop because a byte earlier in the same call may have
    // completed the frame that set it.
    if (hung_up_ || hang_up_due_ns_ != kNone) {
      ++counters_.discarded_bytes;
      continue;
    }
    int64_t at = now_ns;
    if (opt_.pace) {
      // A byte starts when it is handed in or when the previous one has ended, whichever is later.
      // Three bytes given at time 0 arrive at about 0.573, 1.146 and 1.719 ms.
      at = paced_end(std::max(now_ns, rx_free_ns_), 1);
      rx_free_ns_ = at;
    }
    take_byte(b, at);
  }
}

void PosTerminal::take_byte(uint8_t b, int64_t at) {
  // Only silence strictly longer than the gap abandons the frame. The current byte is not part of
  // the loss: it goes on into the switch below and is looked at as a possible SOH.
  if (rx_ != Rx::kHunt && at - last_rx_ns_ > opt_.frame_gap_ms * kNsPerMs) {
    counters_.discarded_bytes += static_cast<int64_t>(frame_len_);
    rx_ = Rx::kHunt;
  }
  last_rx_ns_ = at;
  switch (rx_) {
    case Rx::kHunt:
      if (b == kSoh) {
        frame_[0] = b;
        frame_len_ = 1;
        rx_ = Rx::kLen1;
      } else {
        ++counters_.discarded_bytes;
      }
      break;
    case Rx::kLen1:
      frame_[frame_len_++] = b;
      rx_ = Rx::kLen2;
      break;
    case Rx::kLen2: {
      frame_[frame_len_++] = b;
      const size_t len = le16(&frame_[1]);
      // Two is a command byte and its checksum, so complete_frame can read a command from every
      // frame it gets. The upper limit, 526 - 3 = 523, keeps the body inside frame_.
      if (len < 2 || len > kMaxFrame - 3) {
        counters_.discarded_bytes += static_cast<int64_t>(frame_len_);
        rx_ = Rx::kHunt;
      } else {
        frame_need_ = 3 + len;
        rx_ = Rx::kBody;
      }
      break;
    }
    case Rx::kBody:
      frame_[frame_len_++] = b;
      if (frame_len_ == frame_need_) {
        // The state goes back to hunting before the call, because a damaged request is fed through
        // take_byte again from in there. Resetting it afterwards would wipe out a partial frame
        // that the replay left waiting.
        rx_ = Rx::kHunt;
        complete_frame(at);
      }
      break;
  }
}

// The frame as the noise left it, parsed again byte by byte as if it had come so: what is
// left over after a frame that ended early is stray bytes, a frame one byte short waits.
void PosTerminal::damage_request(FaultKind kind, int64_t at_ns) {
  // Works on a copy, since the replay writes into frame_ while these bytes are still being read.
  std::vector<uint8_t> s(frame_.begin(), frame_.begin() + static_cast<long>(frame_len_));
  const size_t n = s.size();
  switch (kind) {
    case FaultKind::kInsertByteReq: {
      // The position lies between 1 and n - 1, so the SOH stays first and the old checksum stays
      // last.
      const size_t pos = 1 + static_cast<size_t>(rng_() % (n - 1));
      s.insert(s.begin() + static_cast<long>(pos), static_cast<uint8_t>(rng_()));
      break;
    }
    case FaultKind::kDropByteReq:
      s.erase(s.begin() + static_cast<long>(rng_() % n));
      break;
    case FaultKind::kFlipBitReq:
      s[3 + rng_() % (n - 3)] ^= static_cast<uint8_t>(1u << (rng_() % 8));
      break;
    default:
      flip_same_bit_twice(s, 3, n);
      break;
  }
  // While this is set, a completed frame is neither counted nor given another fault. If the replay
  // ends in a partial frame, the next real bytes complete it with the flag off, and it then counts
  // as a frame of its own.
  replaying_ = true;
  for (uint8_t b : s) take_byte(b, at_ns);
  replaying_ = false;
}

// The same bit of two different bytes in [first, end): an XOR over them stays as it was.
// With room for one byte only, that byte gets a single flip.
void PosTerminal::flip_same_bit_twice(std::vector<uint8_t>& bytes, size_t first, size_t end) {
  if (end <= first) return;
  const auto bit = static_cast<uint8_t>(1u << (rng_() % 8));
  const size_t span = end - first;
  const size_t a = first + static_cast<size_t>(rng_() % span);
  bytes[a] ^= bit;
  if (span < 2) return;
  // Steps 1 to span - 1 places on from the first byte, wrapping round, so the two can never be the
  // same. With span 7, first offset 5 and a draw of 3, (5 + 1 + 3) mod 7 gives offset 2.
  const size_t b = first + (a - first + 1 + static_cast<size_t>(rng_() % (span - 1))) % span;
  bytes[b] ^= bit;
}

void PosTerminal::damage_reply(FaultKind kind, std::vector<uint8_t>& reply, size_t first_checked) {
  if (reply.empty()) return;
  const size_t n = reply.size();
  switch (kind) {
    case FaultKind::kInsertByte: {
      // Inside the reply; around it when it is a single byte.
      const size_t pos =
          n >= 2 ? 1 + static_cast<size_t>(rng_() % (n - 1)) : static_cast<size_t>(rng_() % 2);
      reply.insert(reply.begin() + static_cast<long>(pos), static_cast<uint8_t>(rng_()));
      break;
    }
    case FaultKind::kDropByte:
      reply.erase(reply.begin() + static_cast<long>(rng_() % n));
      break;
    case FaultKind::kFlipBit:
      reply[rng_() % n] ^= static_cast<uint8_t>(1u << (rng_() % 8));
      break;
    default:
      // The range includes the checksum byte, which still agrees when the same bit flips in it and
      // in one data byte. An ACK or NAK has no bytes after a length field, so the range starts at
      // 0 there.
      flip_same_bit_twice(reply, n > first_checked + 1 ? first_checked : 0, n);
      break;
  }
}

void PosTerminal::start_junk(int64_t now_ns) {
  // The junk clock starts at the first receive or transmit, not at construction, and is set only
  // once.
  if (opt_.junk_every_ms > 0 && junk_next_ns_ == kNone)
    junk_next_ns_ = now_ns + opt_.junk_every_ms * kNsPerMs;
}

const FaultRule* PosTerminal::pick_fault() {
  const int64_t nth = counters_.frames_received;
  const FaultRule* chosen = nullptr;
  for (const FaultRule& r : opt_.faults) {
    bool hit;
    if (r.nth > 0) {
      // With nth 3 and count 2 this hits frames 3 and 4; a count below 1 is taken as 1. The frame
      // counter must already include the current frame when this runs.
      hit = nth >= r.nth && nth < r.nth + std::max<int64_t>(r.count, 1);
    } else {
      // Every probability rule draws for every frame, so the sequence of faults depends
      // only on the seed and the frame count.
      hit = std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < r.probability;
    }
    if (hit && chosen == nullptr) chosen = &r;
  }
  return chosen;
}

void PosTerminal::complete_frame(int64_t at_ns) {
  const FaultRule* fault = nullptr;
  if (!replaying_ && lose_next_frame_) {
    lose_next_frame_ = false;
    ++counters_.unanswered;
    log_bytes(at_ns, "rx", frame_.data(), frame_len_, "lost on the line");
    return;
  }
  if (!replaying_) {
    ++counters_.frames_received;
    std::copy_n(frame_.begin(), frame_len_, last_frame_.begin());
    last_frame_len_ = frame_len_;
    fault = pick_fault();
    if (fault != nullptr) ++counters_.faults_fired;
    if (fault != nullptr && damages_request(fault->kind)) {
      char what[64];
      std::snprintf(what, sizeof what, "[fault: %s]", fault_kind_name(fault->kind));
      log_bytes(at_ns, "rx", frame_.data(), frame_len_, what);
      damage_request(fault->kind, at_ns);
      return;
    }
  }

  const uint8_t* hd = &frame_[3];     // header and data
  const size_t len = frame_len_ - 4;  // header + data bytes
  uint8_t x = 0;
  for (size_t i = 0; i < len; ++i) x ^= hd[i];
  const bool checksum_ok = x == frame_[frame_len_ - 1];

  enum class Kind { kBad, kQuery, kVersion, kRead, kWrite, kUnknown };
  Kind kind = Kind::kUnknown;
  size_t h = 1;
  const uint8_t cmd = hd[0];
  if (!checksum_ok) {
    kind = Kind::kBad;
    ++counters_.bad_checksums;
  } else if (cmd == 0x03 || cmd == 0x07) {
    kind = len == 1 ? (cmd == 0x03 ? Kind::kQuery : Kind::kVersion) : Kind::kBad;
  } else if (cmd == 0x01 || cmd == 0x02 || ((cmd == 0x05 || cmd == 0x06) && paged_)) {
    h = (cmd == 0x01 || cmd == 0x02) ? 7 : 10;
    const bool write = cmd == 0x02 || cmd == 0x06;
    kind = Kind::kBad;
    if (len >= h) {
      const size_t count = le16(&hd[5]);
      const size_t want = h + (write ? count : 0);
      if (count >= 1 && count <= kMaxBlock && len == want)
        kind = write ? Kind::kWrite : Kind::kRead;
    }
  }

  char what[96];
  switch (kind) {
    case Kind::kBad:
      if (checksum_ok)
        std::snprintf(what, sizeof what, "malformed, command %02X", cmd);
      else
        std::snprintf(what, sizeof what, "bad checksum");
      break;
    case Kind::kQuery:
      std::snprintf(what, sizeof what, "query parameters");
      break;
    case Kind::kVersion:
      std::snprintf(what, sizeof what, "query version");
      break;
    case Kind::kRead:
    case Kind::kWrite:
      std::snprintf(what, sizeof what, "%s %04X:%04X page %u count %u",
                    kind == Kind::kRead ? "read" : "write", le16(&hd[3]), le16(&hd[1]),
                    h == 10 ? hd[7] : 0u, le16(&hd[5]));
      break;
    case Kind::kUnknown:
      std::snprintf(what, sizeof what, "unknown command %02X", cmd);
      break;
  }
  if (fault != nullptr) {
    const size_t used = std::strlen(what);
    std::snprintf(what + used, sizeof what - used, " [fault: %s]", fault_kind_name(fault->kind));
  }
  log_bytes(at_ns, "rx", frame_.data(), frame_len_, what);

  const FaultKind fk = fault != nullptr ? fault->kind : FaultKind::kNak;
  // An ACK in place of a NAK, or for a write that was never stored.
  if (fault != nullptr && fk == FaultKind::kNakAsAck &&
      (kind == Kind::kBad || kind == Kind::kWrite)) {
    schedule({kAck}, at_ns + opt_.turnaround_ms * kNsPerMs, false);
    return;
  }
  // A NAK fault, and a damaged write, leave the memory as it was.
  if (fault != nullptr &&
      (fk == FaultKind::kNak || (fk == FaultKind::kWrongChecksum && kind == Kind::kWrite))) {
    schedule({kNak}, at_ns + opt_.turnaround_ms * kNsPerMs, false);
    return;
  }

  std::vector<uint8_t> reply;
  bool page3_test = false;  // a read of the first 64 bytes of flash page 3
  switch (kind) {
    case Kind::kBad:
      reply = {kNak};
      break;
    case Kind::kQuery: {
      ++counters_.queries;
      std::vector<uint8_t> d;
      const SegOff db = split_address(opt_.db_start);
      put_le16(d, static_cast<uint16_t>(opt_.ram_kb));
      put_le16(d, db.offset);
      put_le16(d, db.segment);
      if (opt_.second_address) {
        const SegOff s = split_address(*opt_.second_address);
        put_le16(d, s.offset);
        put_le16(d, s.segment);
      }
      reply = make_frame(hd, 1, d);
      break;
    }
    case Kind::kVersion:
      ++counters_.version_queries;
      if (opt_.version) {
        std::vector<uint8_t> d(16, ' ');
        std::copy_n(opt_.version->begin(), std::min<size_t>(opt_.version->size(), d.size()),
                    d.begin());
        reply = make_frame(hd, 1, d);
      }
      break;
    case Kind::kRead:
    case Kind::kWrite: {
      const uint32_t base = (static_cast<uint32_t>(le16(&hd[3])) << 4) + le16(&hd[1]);
      const unsigned page = h == 10 ? hd[7] : 0;
      const size_t count = le16(&hd[5]);
      if (kind == Kind::kRead) {
        ++counters_.reads;
        page3_test =
            h == 10 && page == 3 && count == 64 && le16(&hd[3]) == 0xE000 && le16(&hd[1]) == 0;
        std::vector<uint8_t> d(count);
        for (size_t i = 0; i < count; ++i) {
          const Cell c = locate((base + static_cast<uint32_t>(i)) & 0xFFFFF, page);
          d[i] = c.cell != nullptr ? *c.cell : c.fixed;
        }
        uint8_t reply_hd[10];
        std::copy_n(hd, h, reply_hd);
        if (opt_.reply_header == ReplyHeader::kPageZero && h == 10) reply_hd[7] = 0;
        if (opt_.reply_header == ReplyHeader::kZerosAfterCommand)
          std::fill_n(reply_hd + 1, h - 1, 0);
        reply = make_frame(reply_hd, h, d);
      } else {
        ++counters_.writes;
        for (size_t i = 0; i < count; ++i) {
          const Cell c = locate((base + static_cast<uint32_t>(i)) & 0xFFFFF, page);
          if (c.cell != nullptr) *c.cell = hd[h + i];
        }
        reply = {kAck};
      }
      break;
    }
    case Kind::kUnknown:
      break;
  }
  if (reply.empty()) ++counters_.unanswered;

  int64_t ready = at_ns + opt_.turnaround_ms * kNsPerMs;
  bool hang_up = false;
  const bool short_reply = fault != nullptr && fk == FaultKind::kDropByte;
  if (fault != nullptr) {
    switch (fk) {
      case FaultKind::kWrongChecksum:
        if (reply.size() > 1) reply.back() ^= 0x5A;
        break;
      case FaultKind::kLostReply:
        if (!reply.empty()) ++counters_.unanswered;
        reply.clear();
        break;
      case FaultKind::kLateReply:
        ready += fault->delay_ms * kNsPerMs;
        break;
      case FaultKind::kHangUp:
        reply.resize(reply.size() > 1 ? reply.size() / 2 : 0);
        hang_up = true;
        break;
      case FaultKind::kInsertByte:
      case FaultKind::kDropByte:
      case FaultKind::kFlipBit:
      case FaultKind::kFlipSameBitTwice:
        damage_reply(fk, reply, 3);
        break;
      case FaultKind::kDamagedParams:
        // Two data bytes of the figures (after the command byte, before the checksum).
        if (kind == Kind::kQuery) flip_same_bit_twice(reply, 4, reply.size() - 1);
        break;
      case FaultKind::kDoubleAck:
        if (kind == Kind::kWrite) schedule({kAck}, ready, false);
        break;
      case FaultKind::kDamagedPage3:
        // Two of the 64 data bytes, after the 10-byte header.
        if (page3_test) {
          flip_same_bit_twice(reply, 3 + h, reply.size() - 1);
          ++counters_.page3_tests_damaged;
        }
        break;
      case FaultKind::kLateDoubleAckNextLost:
        if (kind == Kind::kWrite) lose_next_frame_ = true;
        break;
      case FaultKind::kReplyAgain:
        break;
      case FaultKind::kNak:
      case FaultKind::kInsertByteReq:
      case FaultKind::kDropByteReq:
      case FaultKind::kFlipBitReq:
      case FaultKind::kFlipSameBitTwiceReq:
      case FaultKind::kNakAsAck:
        break;
    }
  }
  const bool again_late = fault != nullptr && fk == FaultKind::kLateDoubleAckNextLost &&
                          kind == Kind::kWrite && !reply.empty();
  const bool reply_again = fault != nullptr && fk == FaultKind::kReplyAgain && kind == Kind::kRead;
  std::vector<uint8_t> copy = reply_again ? reply : std::vector<uint8_t>{};
  schedule(std::move(reply), ready, hang_up, short_reply);
  if (reply_again) schedule(std::move(copy), ready + fault->delay_ms * kNsPerMs, false);
  if (again_late) schedule_aside(kAck, ready + fault->delay_ms * kNsPerMs);
}

void PosTerminal::schedule(std::vector<uint8_t> bytes, int64_t ready_ns, bool hang_up_after,
                           bool short_reply) {
  int64_t t = std::max(ready_ns, tx_free_ns_);
  const int64_t start = t;
  const uint32_t id = ++replies_scheduled_;
  const bool pausing = opt_.pause_after_bytes > 0 && opt_.pause_ms > 0 &&
                       bytes.size() > static_cast<size_t>(opt_.pause_after_bytes);
  for (size_t k = 0; k < bytes.size(); ++k) {
    const int64_t pause =
        pausing && k >= static_cast<size_t>(opt_.pause_after_bytes) ? opt_.pause_ms * kNsPerMs : 0;
    if (opt_.pace) t = paced_end(start, static_cast<int64_t>(k) + 1) + pause;
    if (!opt_.pace && pause > 0) t = start + pause;
    out_.push_back({t, bytes[k], id, short_reply});
  }
  if (!bytes.empty()) tx_free_ns_ = t;
  if (hang_up_after) hang_up_due_ns_ = t;
  if (bytes.size() == 1) {
    if (bytes[0] == kAck) ++counters_.acks_sent;
    if (bytes[0] == kNak) ++counters_.naks_sent;
  }
  if (log_ != nullptr) {
    if (!bytes.empty()) log_bytes(start, "tx", bytes.data(), bytes.size(), "");
    if (hang_up_after) log_bytes(t, "--", nullptr, 0, "hang-up");
  }
}

void PosTerminal::schedule_aside(uint8_t byte, int64_t at_ns) {
  // Never inside another reply: behind it, if one is going out then.
  auto at = out_.begin();
  int64_t due = at_ns;
  while (at != out_.end() &&
         (at->due_ns <= at_ns || (at != out_.begin() && std::prev(at)->reply == at->reply))) {
    due = std::max(due, at->due_ns);
    ++at;
  }
  out_.insert(at, Out{due, byte, ++replies_scheduled_, false});
  if (byte == kAck) ++counters_.acks_sent;
  log_bytes(at_ns, "tx", &byte, 1, "sent again, late");
}

void PosTerminal::settle_hang_up(int64_t now_ns) {
  // Waits for the queue to be empty as well as for the time, so the line does not count as dead
  // before the caller has fetched the last bytes.
  if (hang_up_due_ns_ != kNone && hang_up_due_ns_ <= now_ns && out_.empty()) {
    hang_up_due_ns_ = kNone;
    hung_up_ = true;
    ++counters_.hang_ups;
  }
}

size_t PosTerminal::transmit(uint8_t* out, size_t max, int64_t now_ms) {
  return transmit_ns(out, max, now_ms * kNsPerMs);
}

size_t PosTerminal::transmit_ns(uint8_t* out, size_t max, int64_t now_ns) {
  start_junk(now_ns);
  size_t n = 0;
  while (n < max) {
    const bool reply_due = !out_.empty() && out_.front().due_ns <= now_ns;
    const bool junk_due = junk_next_ns_ != kNone && junk_next_ns_ <= now_ns;
    // When both are due, the earlier goes first, and a tie goes to the reply.
    if (junk_due && (!reply_due || junk_next_ns_ < out_.front().due_ns)) {
      // Moves on by one period from the old due time, not from now, so a late poll catches up:
      // with a period of 100 ms and a first call to transmit at 350 ms after the start, the bytes
      // for 100, 200 and 300 ms all come out. The step also ends the loop on a dead line, where
      // nothing is stored.
      junk_next_ns_ += opt_.junk_every_ms * kNsPerMs;
      if (hung_up_) continue;  // nobody hears a dead line
      // Never a byte of the protocol (SOH, ACK, NAK): junk tests the framing, while an ACK
      // out of nowhere is a fault kind of its own.
      uint8_t j;
      do j = static_cast<uint8_t>(junk_rng_());
      while (j == kSoh || j == kAck || j == kNak);
      out[n++] = j;
      ++counters_.junk_bytes;
      // The front byte belonging to the reply sent last means that reply has begun and is not
      // finished, so the junk lands in its middle.
      if (!out_.empty() && out_.front().short_reply && out_.front().reply == reply_sending_)
        ++counters_.junk_in_short_reply;
      log_bytes(now_ns, "tx", &j, 1, "junk");
    } else if (reply_due) {
      out[n++] = out_.front().byte;
      reply_sending_ = out_.front().reply;
      out_.pop_front();
    } else {
      break;
    }
  }
  settle_hang_up(now_ns);
  return n;
}

int64_t PosTerminal::next_output_ms() const {
  const int64_t ns = next_output_ns();
  // kNone must skip the rounding, which would turn it into an ordinary, very distant time that
  // callers could not recognise.
  return ns == kNone ? kNone : ceil_ms(ns);
}

int64_t PosTerminal::next_output_ns() const {
  int64_t due = kNone;
  if (!out_.empty())
    due = out_.front().due_ns;
  else if (hang_up_due_ns_ != kNone)
    due = hang_up_due_ns_;
  // kNone is the largest value, so the minimum picks whichever event exists and stays kNone when
  // there is neither.
  return std::min(due, junk_next_ns_);
}

// Setting both line clocks to the lowest value lets the next byte start at once, without waiting
// for traffic from before the break. The junk schedule keeps running.
void PosTerminal::reconnect() {
  hung_up_ = false;
  hang_up_due_ns_ = kNone;
  out_.clear();
  rx_ = Rx::kHunt;
  frame_len_ = 0;
  tx_free_ns_ = std::numeric_limits<int64_t>::min();
  rx_free_ns_ = std::numeric_limits<int64_t>::min();
}

void PosTerminal::log_bytes(int64_t at_ns, const char* dir, const uint8_t* p, size_t n,
                            const char* what) {
  if (log_ == nullptr) return;
  std::fprintf(log_, "%12.3f %s", static_cast<double>(at_ns) / kNsPerMs, dir);
  constexpr size_t kShown = 24;
  for (size_t i = 0; i < n && i < kShown; ++i) std::fprintf(log_, " %02X", p[i]);
  if (n > kShown) std::fprintf(log_, " ... (%zu bytes)", n);
  if (what[0] != '\0') std::fprintf(log_, "  %s", what);
  std::fputc('\n', log_);
  // Flushed line by line so the log is complete up to the last event even if the program is
  // stopped abruptly.
  std::fflush(log_);
}

bool PosTerminal::load(std::vector<uint8_t>& mem, const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    error_ = std::string(path) + ": " + std::strerror(errno);
    return false;
  }
  // One byte more than the memory holds is enough to notice a file that is too long without asking
  // for its size. The memory itself is changed only after every check has passed.
  std::vector<uint8_t> buf(mem.size() + 1);
  const size_t got = std::fread(buf.data(), 1, buf.size(), f);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    error_ = std::string(path) + ": read error";
    return false;
  }
  if (got > mem.size()) {
    error_ =
        std::string(path) + ": larger than the memory (" + std::to_string(mem.size()) + " bytes)";
    return false;
  }
  std::copy_n(buf.begin(), got, mem.begin());
  return true;
}

bool PosTerminal::save(const std::vector<uint8_t>& mem, const char* path) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) {
    error_ = std::string(path) + ": " + std::strerror(errno);
    return false;
  }
  const bool wrote = std::fwrite(mem.data(), 1, mem.size(), f) == mem.size();
  // The close is checked too, because buffered data may only reach the disk there and a full disk
  // can show up that late. It runs even after a short write, so the file handle is released either
  // way.
  const bool closed = std::fclose(f) == 0;
  if (!wrote || !closed) {
    error_ = std::string(path) + ": write error";
    return false;
  }
  return true;
}

}  // namespace zsim
