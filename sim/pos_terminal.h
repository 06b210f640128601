// A simulated point-of-sale terminal: the far end of the serial line, answering the
// frames the transfer program sends. It is a pure model: bytes go in with receive(),
// reply bytes come out with transmit(), and time is whatever clock the caller passes
// (virtual milliseconds in tests, CLOCK_MONOTONIC in the zarnsim program), so paced
// or late replies cost no real time in unit tests.
//
// Frames, both directions:
//   01h (SOH), length (16-bit little-endian) = header + data + 1, header, data,
//   checksum = XOR of the header and data bytes (SOH and length not included).
// Commands it answers (first header byte):
//   03h query parameters  header 1        -> frame: header 03h, 6 data bytes
//        (RAM KB, database offset, database segment; with a second address the 10-byte
//        form: second offset, second segment follow)
//   07h query version     header 1        -> frame: header 07h, 16 data bytes (version
//        digits in bytes 0-3, blanks after), or nothing when the terminal has no version
//   01h read, basic set   header 7        -> frame: the request's 7-byte header, the bytes
//   02h write, basic set  header 7 + data -> ACK 06h
//   05h read, paged set   header 10       -> frame: the request's 10-byte header, the bytes
//        (Options::reply_header: a read reply's header may instead carry page 0, or only
//        the command byte followed by zeros)
//   06h write, paged set  header 10 + data-> ACK 06h
//   Memory header: [0] command, [1-2] offset, [3-4] segment, [5-6] count 1..512 (LE),
//   paged set only: [7] page, [8-9] unused.
// The paged commands (05h, 06h) are known only to a terminal whose version is 200 or
// 300 and above; others, like unknown commands, get no answer at all.
// A frame with a wrong checksum, or a known command whose length or count does not
// fit, is answered with NAK 15h and not carried out.
// Bytes that do not start a frame (anything but SOH while waiting for one) are dropped;
// a frame whose length field is impossible is dropped and the terminal waits for the
// next SOH; a frame left incomplete for longer than frame_gap_ms is abandoned when the
// next byte arrives, which then may start a new frame.
//
// Memory and address windows. The block address is segment:offset; its physical
// address is a = (segment * 16 + offset + i) mod 100000h for the i-th byte of a block.
// The page P is header byte 7 in the paged set and 0 in the basic set.
//   a < 80000h            database RAM.  RAM byte = a, except inside the window
//                         60000h-7FFFFh with P >= 1: RAM byte = a + P * 20000h.
//                         (page 0 is the RAM below 80000h; page 1 shows RAM
//                         80000h-9FFFFh in the window, page 2 A0000h-BFFFFh, ...)
//   a >= 80000h           program flash. Flash byte = a - 80000h, except inside the
//                         window E0000h-FFFFFh with P >= 1:
//                         flash byte = a - 80000h + P * 20000h.
//                         (page 0 is flash 0-7FFFFh; page 1 shows flash 80000h-9FFFFh
//                         in the window, page 2 A0000h-BFFFFh, page 3 C0000h-DFFFFh)
//   So E000:0000 page 1 is flash byte 80000h, F000:0000 page 1 is 90000h, E000:0000
//   page 2 is A0000h, 6000:0000 page 1 is RAM byte 80000h, 7000:0000 page 0 is RAM
//   70000h. In the basic set there are no pages: a segment of F000h + 1000h wraps to
//   0000h, which is RAM byte 0 again.
// Page 3 of the flash exists when the flash holds at least 896 K (flash_kb, or
// Page3::kPresent, which makes the flash at least 896 K). A missing page 3 reads as
// page 1 again (kMissingMirrorsPage1) or as the bytes 00 01 .. 3F repeated
// (kMissingPattern00to3F: window byte k reads k mod 40h); writes to it are ignored, except
// with kMissingIsPage1, where they land in page 1 as its reads come from there.
// Any other byte beyond the RAM or the flash reads FFh and ignores writes.
// RAM starts as 00h, flash as FFh (erased).
//
// Pacing (Options::pace): the line runs at 19200 baud with 11 bits per byte (8N2),
// 11000/19200 ms (~0.573 ms) per byte in both directions. A frame is complete when its
// last byte would have arrived; its reply starts turnaround_ms later and each reply byte
// is due when it would have been sent completely. Without pacing the whole reply is due
// turnaround_ms after the frame arrived. Replies go out in order: a reply never starts
// before the previous one has gone out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace zsim {

// kMissingIsPage1: page 3 is page 1 under another number, reads and writes alike.
enum class Page3 { kMissingMirrorsPage1, kMissingPattern00to3F, kPresent, kMissingIsPage1 };

// The header of a read reply: the request's own (kEcho), the request's with page byte 0
// (kPageZero, paged set only), or the command byte and zeros (kZerosAfterCommand).
enum class ReplyHeader { kEcho, kPageZero, kZerosAfterCommand };

enum class FaultKind {
  kNak,            // answer NAK; the frame is not carried out
  kLostReply,      // the frame is carried out, its reply never comes
  kWrongChecksum,  // a data reply goes out with a wrong checksum byte; a write is
                   // taken as received damaged: NAK, not stored
  kLateReply,      // the reply comes delay_ms later than it would
  kHangUp,         // half of the reply goes out (none for a write), then the line
                   // hangs up: hung_up() turns true and nothing is answered until
                   // reconnect()
  // Line noise on the reply (terminal to program), any reply of one byte or more:
  kInsertByte,        // one noise byte inserted at a random place inside the reply
  kDropByte,          // one byte of the reply lost (an ACK or NAK is lost whole)
  kFlipBit,           // one bit flipped in one byte of the reply
  kFlipSameBitTwice,  // the same bit flipped in two bytes after the length field: the
                      // checksum still agrees (a reply of one byte gets a single flip)
  // The same noise on the frame the program sent, before the terminal reads it: the
  // terminal parses the damaged bytes as they would have come (an inserted byte ends the
  // frame early and leaves its last byte over; a dropped one leaves it waiting for one
  // more byte). Flips fall after the length field.
  kInsertByteReq,
  kDropByteReq,
  kFlipBitReq,
  kFlipSameBitTwiceReq,
  kNakAsAck,       // a frame that would be NAKed, and any write (its data not stored), is
                   // answered ACK
  kDamagedParams,  // the parameter reply with the same bit flipped in two of its data
                   // bytes: the checksum still agrees
  kDoubleAck,      // the ACK of a write is sent twice
  kDamagedPage3,   // the reply to a read of the first 64 bytes of flash page 3 (the test
                   // whether page 3 exists) with the same bit flipped in two of its data
                   // bytes: the checksum still agrees
  // The ACK of a write is sent again delay_ms later, and the next frame is lost on the line
  // (the terminal never sees it).
  kLateDoubleAckNextLost,
  // A read's reply is sent again, whole, delay_ms after it was ready (after the replies
  // already on their way).
  kReplyAgain,
};

// The --fault name of a kind, and back (false for an unknown name).
const char* fault_kind_name(FaultKind kind);
bool fault_kind_from_name(const std::string& name, FaultKind* kind);

// A fault applies to the frames counted 1, 2, 3 ... as they are received complete
// (whatever their checksum): frames nth .. nth + count - 1 when nth > 0, otherwise
// each frame with the given probability (drawn from the seeded generator). The first
// rule that applies to a frame wins.
struct FaultRule {
  FaultKind kind = FaultKind::kNak;
  int64_t nth = 0;
  int64_t count = 1;
  double probability = 0.0;
  int64_t delay_ms = 5000;  // kLateReply, kLateDoubleAckNextLost and kReplyAgain only
};

struct Options {
  int ram_kb = 512;                             // reported RAM size and size of the RAM
  uint32_t db_start = 0x60000;                  // physical database start, up to 10FFEFh
  std::optional<uint32_t> second_address;       // set: the 10-byte parameter reply
  std::optional<std::string> version = "0300";  // bytes 0-3 of the version reply; none: no reply
  int flash_kb = 768;
  Page3 page3 = Page3::kMissingMirrorsPage1;
  ReplyHeader reply_header = ReplyHeader::kEcho;
  bool pace = false;
  int64_t turnaround_ms = 0;
  int64_t frame_gap_ms = 1000;  // an incomplete frame is abandoned after this silence
  std::vector<FaultRule> faults;
  uint64_t seed = 1;
  // > 0: one junk byte (never SOH) goes to the program every junk_every_ms, whatever the
  // frames do, from junk_every_ms after the line is first used.
  int64_t junk_every_ms = 0;
  // > 0: every reply longer than pause_after_bytes stops for pause_ms after that many bytes
  // (a terminal busy half way through its answer), then goes on.
  int pause_after_bytes = 0;
  int64_t pause_ms = 0;
};

// Segment and offset as the parameter reply gives a physical address: the 64 K bank
// in the segment (p / 10000h * 1000h) and the rest in the offset; past FFFFFh (a start
// no request reaches) segment FFFFh and the rest, at most FFFF:FFFF.
struct SegOff {
  uint16_t segment;
  uint16_t offset;
};
SegOff split_address(uint32_t physical);

class PosTerminal {
 public:
  static constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
  static constexpr size_t kMaxFrame = 3 + 10 + 512 + 1;
  // The k-th byte (from 1) of a paced run ends k * 11 bits / 19200 baud after its start.
  static constexpr int64_t kBitsPerByte = 11;
  static constexpr int64_t kBaud = 19200;

  explicit PosTerminal(const Options& options);

  // Bytes from the line, arriving at now_ms.
  void receive(const uint8_t* data, size_t n, int64_t now_ms);
  // Copies into out up to max reply bytes due by now_ms and returns how many.
  size_t transmit(uint8_t* out, size_t max, int64_t now_ms);
  // When the next reply byte (or a pending hang-up) is due; kNone if nothing is pending.
  int64_t next_output_ms() const;
  // The same three on a nanosecond clock, so a paced line keeps the byte times exact
  // instead of rounding each one to a whole millisecond.
  void receive_ns(const uint8_t* data, size_t n, int64_t now_ns);
  // On a paced line, when the last byte received so far has arrived whole (nanoseconds);
  // before that the bytes are still on their way.
  int64_t receiving_until_ns() const { return rx_free_ns_; }
  size_t transmit_ns(uint8_t* out, size_t max, int64_t now_ns);
  int64_t next_output_ns() const;
  int64_t next_due_ms() const { return next_output_ms(); }
  // True once a hang-up fault has fired (after the bytes sent before it went out).
  bool hung_up() const { return hung_up_; }
  // True while a frame has begun to arrive and is not complete.
  bool mid_frame() const { return rx_ != Rx::kHunt; }
  // True while reply bytes (or a hang-up) are still to go out; junk bytes do not count.
  bool replying() const { return !out_.empty() || hang_up_due_ns_ != kNone; }
  // The line is back: clears the hang-up, pending replies and any partial frame.
  void reconnect();

  std::span<uint8_t> ram() { return ram_; }
  std::span<uint8_t> flash() { return flash_; }
  // Loads a file into the start of the memory (a shorter file leaves the rest as it is,
  // a longer one is refused) or saves the whole memory. On failure, false and the reason
  // in error().
  bool load_ram(const char* path) { return load(ram_, path); }
  bool save_ram(const char* path) { return save(ram_, path); }
  bool load_flash(const char* path) { return load(flash_, path); }
  bool save_flash(const char* path) { return save(flash_, path); }
  const std::string& error() const { return error_; }

  // One line per frame received and per reply scheduled; nullptr: no log.
  void set_log(std::FILE* log) { log_ = log; }

  struct Counters {
    int64_t frames_received = 0;  // complete frames, any checksum
    int64_t bad_checksums = 0;
    int64_t queries = 0;          // 03h answered
    int64_t version_queries = 0;  // 07h received
    int64_t reads = 0;            // 01h/05h answered
    int64_t writes = 0;           // 02h/06h stored
    int64_t acks_sent = 0;
    int64_t naks_sent = 0;
    int64_t unanswered = 0;       // unknown commands, no-version queries, lost replies
    int64_t discarded_bytes = 0;  // bytes outside frames, abandoned partial frames
    int64_t faults_fired = 0;
    int64_t hang_ups = 0;
    int64_t junk_bytes = 0;  // junk_every_ms bytes sent
    // Junk bytes sent in the middle of a reply that lost a byte: the reply arrives at its own
    // length, and its checksum holds once in 256 (what no check of the protocol can see).
    int64_t junk_in_short_reply = 0;
    int64_t page3_tests_damaged = 0;  // kDamagedPage3 replies sent
  };
  const Counters& counters() const { return counters_; }
  // The bytes of the last complete frame received (SOH to checksum).
  std::span<const uint8_t> last_frame() const { return {last_frame_.data(), last_frame_len_}; }

 private:
  bool load(std::vector<uint8_t>& mem, const char* path);
  bool save(const std::vector<uint8_t>& mem, const char* path);

  // Where one byte of the terminal's address space lives: a memory cell, or nothing
  // behind it (cell null: reads give `fixed`, writes are ignored).
  struct Cell {
    uint8_t* cell;
    uint8_t fixed;
  };
  Cell locate(uint32_t physical, unsigned page);
  void take_byte(uint8_t b, int64_t at_ns);
  void complete_frame(int64_t at_ns);
  void damage_request(FaultKind kind, int64_t at_ns);
  void damage_reply(FaultKind kind, std::vector<uint8_t>& reply, size_t first_checked);
  void flip_same_bit_twice(std::vector<uint8_t>& bytes, size_t first, size_t end);
  void start_junk(int64_t now_ns);
  const FaultRule* pick_fault();
  // `short_reply`: the reply lost a byte on its way.
  void schedule(std::vector<uint8_t> bytes, int64_t ready_ns, bool hang_up_after,
                bool short_reply = false);
  void settle_hang_up(int64_t now_ns);
  // One byte due at `at_ns` that keeps no order with the replies (a late duplicate).
  void schedule_aside(uint8_t byte, int64_t at_ns);
  void log_bytes(int64_t at_ns, const char* dir, const uint8_t* p, size_t n, const char* what);

  enum class Rx { kHunt, kLen1, kLen2, kBody };
  struct Out {
    int64_t due_ns;
    uint8_t byte;
    uint32_t reply;  // which reply the byte belongs to
    bool short_reply;
  };
  uint32_t replies_scheduled_ = 0;
  uint32_t reply_sending_ = 0;  // the reply whose bytes went out last

  Options opt_;
  bool paged_ = false;  // knows the paged commands 05h/06h
  bool page3_present_ = false;
  std::mt19937_64 rng_;
  Rx rx_ = Rx::kHunt;
  std::vector<uint8_t> frame_ = std::vector<uint8_t>(kMaxFrame);
  size_t frame_len_ = 0;
  size_t frame_need_ = 0;
  int64_t last_rx_ns_ = 0;
  int64_t rx_free_ns_ = std::numeric_limits<int64_t>::min();  // paced arrival clock
  std::deque<Out> out_;
  int64_t tx_free_ns_ = std::numeric_limits<int64_t>::min();
  int64_t hang_up_due_ns_ = kNone;
  std::vector<uint8_t> ram_;
  std::vector<uint8_t> flash_;
  bool hung_up_ = false;
  std::string error_;
  std::FILE* log_ = nullptr;
  Counters counters_;
  std::vector<uint8_t> last_frame_ = std::vector<uint8_t>(kMaxFrame);
  size_t last_frame_len_ = 0;
  bool replaying_ = false;  // a damaged request is being parsed again: not a new frame
  bool lose_next_frame_ = false;
  std::mt19937_64 junk_rng_;
  int64_t junk_next_ns_ = kNone;  // kNone: no junk, or the line not used yet
};

}  // namespace zsim
