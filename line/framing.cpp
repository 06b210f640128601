// Message framing on the serial line: frames with a length and an XOR checksum, the
// acknowledgement cycle of writes, replies of known length, and time-outs in whole seconds
// of the calendar clock. Every wait sleeps in the host until a byte, a key or the deadline.
#include "line/framing.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "line/transfer_observer.h"
#include "line/uart_ring.h"
#include "platform/host.h"
#include "platform/serial_tty.h"
#include "state/exchange_modes.h"
#include "state/program_state.h"
#include "state/text_numbers.h"

using namespace texts;

namespace {

constexpr uint8_t kSoh = 0x01;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr int kBufSize = 1024;  // transmit ring and both hold buffers
constexpr int kTransmissions = 3;
constexpr int32_t kReplySeconds = 4;
constexpr int32_t kVersionFirstByteSeconds = 1;

// What is left of an earlier exchange must never be read as the reply to a later one.
// A reply still arriving ends when the line has been quiet this long (a USB adapter may
// pause up to 16 ms inside one reply).
constexpr int64_t kQuietMs = 40;
// After an exchange that needed a time-out the terminal may still answer the request it
// got twice; its answer starts well within this time (longer than it takes to turn round,
// which may be two seconds).
constexpr int64_t kGuardMs = kLateAnswerWindowMs;
// A line that never goes quiet is not drained for ever.
constexpr int64_t kSettleLimitMs = 1500;
// A reply that has begun and then stays quiet this long, and four times longer than any gap
// the terminal has left inside a reply, has lost bytes on the line: it never completes.
constexpr int64_t kCutShortMinMs = 100;
constexpr int kCutShortGaps = 4;
// The version reply: header 07h and 16 data bytes, known by its form when it comes late.
constexpr uint8_t kVersionCommand = 0x07;
constexpr int kVersionReplyLength = 1 + 16 + 4;
constexpr int kVersionsRemembered = 4;
// A line that takes no byte for this long is given up on for the frame being sent; the
// reply then times out.
constexpr int64_t kTxStallMs = 4000;
constexpr int64_t kTxRetryMs = 10;
// While a transfer waits for a reply, how often the clock on screen is moved on.
constexpr int64_t kClockRefreshMs = 250;
// The line: 19200 baud, 11 bits a byte (start, 8 data, 2 stop).
constexpr int64_t kLineBaud = 19200;
constexpr int64_t kBitsPerByte = 11;
// While more than this many bytes of a reply are still due, the wait sleeps until all but
// the last few can have come at the line rate instead of waking for every byte or two. A
// parameter or version reply is shorter and is taken as it comes.
constexpr int kSleepThroughBytes = 32;
// The last bytes of a reply are taken as they come, so its end is seen at once; they also
// cover a line that runs a little late.
constexpr int kTailBytes = 4;

constexpr int kRequestHistory = 4096;  // more than the blocks of the largest transfer
// The longest a read reply is taken to come late: as long as a block's time-outs in a row
// take before the read gives it up. An answer not come by then is taken for lost.
constexpr int64_t kLateReplyLimitMs = 4 * kReplySeconds * 1000;
// Read requests whose answer has not come that are remembered; more are owed only on a line
// that loses nearly every answer, and then the newest decide how long to wait.
constexpr int kUnansweredHeld = 64;
constexpr int kMaxRequestHeader = 10;
struct RequestHeader {
  uint8_t length;
  std::array<uint8_t, kMaxRequestHeader> bytes;
  int owed;  // its time-outs: answers to it that may still be on their way
};

// What an operation's read replies carry in their header, learned from the replies: the
// request's own header, the request's with page byte 0, or the command byte and zeros.
constexpr unsigned kFormEcho = 1;
constexpr unsigned kFormPageZero = 2;
constexpr unsigned kFormZeros = 4;
constexpr int kPageByte = 7;

// A transmission draws at most one answer: an ACK or NAK for a write, a reply frame or a
// NAK for a request. The frame sent last counts its transmissions and the answers they drew;
// while some are due, what comes may be one of them, and once none is the line owes nothing.
struct FrameAnswers {
  bool write = false;
  uint8_t query = 0;  // the command of a query frame; 0 for others
  int sent = 0;
  int acks = 0;
  int naks = 0;
  int replies = 0;             // reply frames, whatever their checksum
  bool timed_out = false;      // a transmission went unanswered within the time-out
  bool others_due = false;     // the frame before had answers due when this one went out
  int64_t guard_until_ms = 0;  // the guard after its time-out, once it was answered
  int64_t last_sent_ms = 0;    // when its last transmission was handed over
  bool early_taken = false;    // an answer taken that came before the frame had crossed
  // Its ACK came sooner or later than this terminal's answers come, or an answer came late
  // for nothing just before it went out: the ACK may have been a duplicate of an earlier one.
  bool answer_off_time = false;
  int64_t dropped_ack_ms = 0;  // when the last ACK taken off the line while making it ready came
  // The ACK taken for a frame sent again came outside the answer time after its last
  // transmission: it may be a late duplicate of the block before standing for transmissions
  // that were all lost, until every transmission has drawn an ACK (one of them is its own).
  bool resent_ack_off_time = false;
  int due() const { return sent - acks - naks - replies; }
};
// How this line's terminal answers writes, as its ACKs have shown it; the line's own
// (answer_times()).
struct AnswerTimes {
  // The longest a write's first transmission has taken to draw its answer on this line (from
  // handing it over), at most the settle window: after a frame went more than once, the count
  // of its answers is trusted only once its last transmission has had that long, since a
  // terminal that doubles its answers can make the count come out even too soon.
  int64_t latency_ms = 0;
  // Set once a write's answer has come no sooner than the frame could cross a 19200-baud line:
  // the line is as slow as that (a serial port, not a pseudo-terminal that carries bytes at
  // once), so from then on no answer can come before the frame has crossed it.
  bool wait_for_line = false;
  // The answer times shown (see answer_time_shown): how many, the shortest and the longest.
  int timed = 0;
  int64_t min_ms = 0;
  int64_t max_ms = 0;
  // The line's first ACK surely its own came sooner than its frame could cross a 19200-baud
  // line: answers are timed from handing the frame over, its line time not taken off.
  bool timed_whole = false;
  // The answer time of the last write whose ACK came outside it; -1 when none waits.
  int64_t in_doubt_ms = -1;
};
// Those of the line in force.
AnswerTimes& answer_times();

// The time a frame of `bytes` takes on the line, less a tenth for the clocks' grain.
int64_t frame_line_ms(int bytes) {
  return bytes * kBitsPerByte * 1000 * 9 / (kLineBaud * 10);
}
// The time this terminal takes to answer a write beyond the frame's time on a 19200-baud
// line, as its ACKs to a first transmission with nothing owed before it have shown it: an
// ACK from outside it, by a quarter and a little more, may be a duplicate of an earlier one
// (an ACK names no block), and its block is read back. On a line shown to carry frames
// faster than that (a pseudo-terminal, a USB adapter's burst) the frame's time is not taken
// off: a duplicate coming within it would otherwise count as an answer at once. What was
// shown holds for the line until another one is opened (comms_forget_line): a new operation
// talks to the same terminal.
constexpr int64_t kAnswerSlackMs = 20;
int64_t answer_time_ms(int64_t took_ms, int frame_bytes) {
  if (answer_times().timed_whole) return took_ms;
  return std::max<int64_t>(0, took_ms - frame_bytes * kBitsPerByte * 1000 / kLineBaud);
}
// Before any has been shown, an answer is taken as shown only when it is prompt; one that is
// not leaves its block in doubt, and its time is learned once the block has been read back
// as written.
bool answer_time_shown(int64_t answer_ms) {
  const AnswerTimes& shown = answer_times();
  if (shown.timed == 0) return answer_ms <= kAnswerSlackMs;
  return answer_ms <= shown.max_ms + shown.max_ms / 4 + kAnswerSlackMs &&
         answer_ms + shown.min_ms / 4 + kAnswerSlackMs >= shown.min_ms;
}
void learn_answer_time(int64_t answer_ms) {
  AnswerTimes& shown = answer_times();
  shown.min_ms = shown.timed == 0 ? answer_ms : std::min(shown.min_ms, answer_ms);
  shown.max_ms = std::max(shown.max_ms, answer_ms);
  ++shown.timed;
}
// A reply frame among the bytes dropped from the line: its bytes so far, its whole length
// once the length field is in, and its command byte.
struct DroppedFrame {
  int got = 0;
  int length = 0;
  uint8_t command = 0;
  int64_t began_ms = 0;  // when its first byte came
};
// The query's three replies: a late answer that came as soon as its request went out does
// not make a slow line look fast.
constexpr int kRepliesShowingPace = 3;
// The least quiet after a reply on such a line; what the line brings is looked at at least
// once before it ends.
constexpr int64_t kFastLineQuietMs = 3;
// That reply, should its rest come after the request has gone again: its length, the bytes it
// had, their XOR from position 3 on (below the checksum place), and when its last byte came.
struct OpenReply {
  int length = 0;  // 0: none
  int got = 0;
  uint8_t sum = 0;
  int64_t heard_ms = 0;
};

}  // namespace

struct LinkSession::State {
  // The read requests of the operation, oldest first, so that a reply to one of them that
  // comes after its time-out is known for what it is.
  std::array<RequestHeader, kRequestHistory> requests;
  int requests_held = 0;
  int requests_next = 0;         // where the next one goes (the ring overwrites the oldest)
  RequestHeader current_read{};  // the request awaiting its reply; length 0 when none
  int owed_requests = 0;         // earlier requests whose answer may still come
  // The forms every reply taken so far has shown; -1 before the first, 0 when the first two
  // replies to a request showed none of them (or not their own length): the header and the
  // length field then tell nothing, and the checksum and the frame's length by count decide.
  int reply_forms = -1;
  // The header of the last reply refused for naming another block than the current
  // request's; length 0 when none. The same header twice running for one request is the
  // terminal's own.
  RequestHeader refused_header{};
  // For a terminal whose replies name no request: every memory reply taken, as a hash of its
  // bytes, so that one sent again is known; whether the reply just accepted may be such a
  // copy; and whether the line was made quiet before the exchange now running.
  std::array<uint64_t, kRequestHistory> reply_hashes{};
  int reply_hashes_held = 0;
  int reply_hashes_next = 0;
  bool reply_may_be_copy = false;
  // Every read request sent in the operation whose answer (a reply or a NAK) has not come,
  // oldest first. Such a terminal answers in turn, each request once, so while one for
  // another block is owed, a reply that comes may be its answer.
  struct Unanswered {
    int64_t sent_ms;
    uint64_t request;  // its header, as a hash
  };
  std::array<Unanswered, kUnansweredHeld> unanswered_requests{};
  int unanswered_first = 0;
  int unanswered = 0;
  bool copy_pending = false;      // the reply kept as in question has not been proven yet
  bool copy_seen_before = false;  // and it equals a reply taken before
  bool quiet_before = false;
  // An answer owed to nothing came later than this terminal answers after the frame sent last:
  // the next write's ACK may be such a duplicate.
  bool late_answer_seen = false;
  // The first reply of the operation named no request in a form above, or came with a
  // length field not its own, and was refused: a misframed reply (a late answer running into
  // the block, say) is not a way of the terminal's, but the same again for the request is.
  bool first_reply_refused = false;

  FrameAnswers frame;
  DroppedFrame dropped_frame;
  // From a reply accepted on, a byte that answers nothing means the reply may have been
  // misframed (a byte inserted on the line leaves the real checksum behind it).
  bool watching_reply_tail = false;
  bool reply_tail_stray = false;
  bool previous_reply_doubtful = false;  // what the watch found when the next reply came
  // The first bytes that answered nothing after the watched reply, and their number; kept
  // for the caller of the next reply (a parameter reply's last four bytes make it the longer
  // form).
  std::array<uint8_t, 8> tail{};
  int tail_bytes = 0;
  std::array<uint8_t, 8> previous_tail{};
  int previous_tail_bytes = 0;

  bool answers_due() const { return frame.due() > 0 || dropped_frame.got > 0; }
};

namespace {}  // namespace

// What the framing keeps of one line: its frame buffers, how the exchange on it stands, and
// what it has learned of the line and the terminal, which comms_forget_line clears when
// another port is opened.
struct FramingState {
  uint8_t tx_buffer[kBufSize];
  int16_t tx_wtp = 0;   // write index
  int16_t tx_wtt = 0;   // read index
  int16_t tx_hmib = 0;  // bytes in the ring
  uint8_t tx_hold_buffer[kBufSize];
  int16_t tx_hold_ptr = 0;
  uint8_t rx_hold_buffer[kBufSize];

  bool unsettled = false;      // the last exchange failed or was cut short
  bool timed_out = false;      // a wait of the exchange now running timed out
  int64_t guard_until_ms = 0;  // bytes arriving before this belong to an earlier exchange
  // Version requests that went unanswered: a version reply that comes later is known by its
  // form (header 07h, 16 data bytes) and is passed over wherever it comes.
  int versions_due = 0;
  int64_t version_asked_ms = 0;  // when the last one went out
  // A session left the frame it sent last with answers still due (see comms_var_init).
  bool left_owing = false;
  // When the line was last set up, what it held thrown away: a reply still on its way then
  // goes on arriving, so a quiet line is counted from there, not from its last byte before.
  int64_t set_up_ms = 0;
  // A byte other than ACK or NAK that answers nothing (see settle_line).
  bool noise = false;
  // How soon after its request a memory reply of a terminal whose replies name no request has
  // begun at the soonest on this line; -1 before one has.
  int64_t reply_soonest_ms = -1;
  int64_t reply_latest_ms = 0;  // and at the latest
  // The longest quiet gap seen inside a reply, and whether the last reply was given up as cut
  // short (its rest, should it still come, shows the terminal leaves longer gaps).
  int64_t longest_gap_ms = 0;
  // When the frame sent last was handed to the line, and how many replies in a row have come
  // whole sooner after their request than a 19200-baud line carries the two (a terminal
  // served on a pseudo-terminal, say): bytes that belong to a reply then come as fast as its
  // bytes before them did, not held back as a USB adapter holds them.
  int64_t handed_over_ms = 0;
  int replies_outpacing_line = 0;
  bool cut_short = false;
  int64_t cut_after_ms = 0;  // the quiet after which it was given up
  int64_t cut_at_ms = 0;     // and when
  OpenReply open_reply;

  LinkSession::State own_session;  // the framing's own, while no operation's is in force
  LinkSession::State* session = &own_session;
  int16_t last_port = -1;  // the port opened last
  AnswerTimes answers;
};

namespace {

// What the framing keeps of the line in force.
FramingState& framing() {
  return Line::in_force().framing();
}

LinkSession::State& session() {
  return *framing().session;
}

AnswerTimes& answer_times() {
  return framing().answers;
}

// ---- Time ----

// duration: seconds in, deadline out.
void pms_set_timeout() {
  duration = static_cast<int32_t>(static_cast<uint32_t>(platform::now_seconds()) +
                                  static_cast<uint32_t>(duration));
}

// Seconds from `now` to `deadline` on the folded calendar clock; negative once it has passed.
int32_t seconds_left(int32_t deadline, int32_t now) {
  return static_cast<int32_t>(static_cast<uint32_t>(deadline) - static_cast<uint32_t>(now));
}

// The end of a wait: the whole-second calendar deadline the time-outs are counted in, and
// a bound on the monotonic clock one second beyond it, so a wall clock set back while the
// line is quiet cannot stretch the wait.
struct Deadline {
  int32_t seconds;  // calendar deadline, as left in `duration`
  int64_t mono_limit_ms;
};

Deadline deadline_in(int32_t seconds) {
  duration = seconds;
  pms_set_timeout();
  return {duration, platform::host().mono_ms() + (static_cast<int64_t>(seconds) + 1) * 1000};
}

// Both clocks as one turn of a wait read them, once.
struct Now {
  int32_t seconds = platform::now_seconds();
  int64_t ms = platform::host().mono_ms();
};

// The wait for the first byte of a reply. A terminal without a version answers nothing, and
// every operation asks it twice: each wait is one second on the monotonic clock, not up to
// two of the whole-second clock. A version reply later than that is known by its form and
// passed over wherever it comes.
Deadline first_byte_deadline() {
  if (operation != kExchangeVersion) return deadline_in(kReplySeconds);
  const int64_t now = platform::host().mono_ms();
  const int64_t limit = now + kVersionFirstByteSeconds * 1000;
  Deadline d = deadline_in(static_cast<int32_t>((limit - now + 999) / 1000));
  d.mono_limit_ms = limit;
  return d;
}

bool expired(const Deadline& d, const Now& now = Now{}) {
  return seconds_left(d.seconds, now.seconds) < 0 || now.ms >= d.mono_limit_ms;
}

// Every transfer screen has a clock that a wait moves on; the terminal query has none.
bool on_transfer_screen() {
  return operation == kExchangeRead || operation == kExchangeWrite ||
         operation == kExchangePagedRead || operation == kExchangePagedWrite;
}

// Sleeps until a byte (or a key, when asked), or until the calendar clock has surely
// passed the deadline: a wait of N seconds lasts between N and N + 1 seconds.
void sleep_until(const Deadline& d, unsigned wake_on, bool refresh_clock,
                 int64_t not_after_ms = platform::kNoDeadline, const Now& clocks = Now{}) {
  const int64_t now = clocks.ms;
  const int32_t left = std::max<int32_t>(seconds_left(d.seconds, clocks.seconds), 0);
  int64_t until = std::min(now + (static_cast<int64_t>(left) + 1) * 1000, d.mono_limit_ms);
  if (refresh_clock) until = std::min(until, now + kClockRefreshMs);
  platform::host().wait(std::min(until, not_after_ms), wake_on);
}

// Waits inside a reply, `due` bytes of it still to come and none received, `got` taken
// since the reply was awaited from `asked_ms` on, at most until `not_after_ms`: a long rest
// is slept through until it can have arrived (less its last bytes), then taken at once; true
// when it was (the line was not watched meanwhile). A line that has brought more than 19200
// baud can carry in that time (a pseudo-terminal) is not slept on.
bool await_reply_bytes(const Deadline& d, unsigned wake_on, int due, int got, int64_t asked_ms,
                       int64_t not_after_ms, const Now& clocks) {
  const int64_t now = clocks.ms;
  const int64_t line_could = (now - asked_ms + 1) * kLineBaud / (kBitsPerByte * 1000);
  if (due <= kSleepThroughBytes || got > line_could + kTailBytes) {
    sleep_until(d, wake_on, false, not_after_ms, clocks);
    return false;
  }
  const int64_t line_ms = (due - kTailBytes) * kBitsPerByte * 1000 / kLineBaud;
  sleep_until(d, (wake_on & platform::kWakeKey) | platform::kWakeDeferSerial, false, now + line_ms,
              clocks);
  return true;
}

// The XOR of `n` bytes (none when n <= 0), eight at a time: a block's reply is summed as
// it comes.
uint8_t xor_of(const uint8_t* p, int n) {
  uint64_t words = 0;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w = 0;
    std::memcpy(&w, p + i, sizeof w);
    words ^= w;
  }
  words ^= words >> 32;
  words ^= words >> 16;
  words ^= words >> 8;
  auto sum = static_cast<uint8_t>(words);
  for (; i < n; ++i) sum ^= p[i];
  return sum;
}

// ---- Trace ----

void trace_frame(const char* dir, const uint8_t* bytes, int n, const char* note) {
  if (platform::trace_enabled())
    platform::trace_bytes(dir, bytes, static_cast<std::size_t>(std::max(n, 0)), note);
}

// ---- Line hygiene ----

void exchange_failed(bool timed_out) {
  framing().unsettled = true;
  if (timed_out) framing().timed_out = true;
}

void exchange_succeeded() {
  if (framing().timed_out)
    session().frame.guard_until_ms = framing().guard_until_ms =
        platform::host().mono_ms() + kGuardMs;
  framing().timed_out = false;
  framing().unsettled = false;
}

bool answers_due() {
  return session().answers_due();
}

void stray_byte(uint8_t b) {
  const FrameAnswers& f = session().frame;
  if ((b == kAck || b == kNak) && f.write && f.acks > 0 &&
      !answer_time_shown(
          answer_time_ms(platform::host().mono_ms() - f.last_sent_ms, bytes_to_xmit)))
    session().late_answer_seen = true;
  if (session().watching_reply_tail) {
    session().reply_tail_stray = true;
    if (session().tail_bytes < static_cast<int>(session().tail.size()))
      session().tail[static_cast<std::size_t>(session().tail_bytes)] = b;
    ++session().tail_bytes;
  }
  if (b != kAck && b != kNak) framing().noise = true;
}

// A reply frame (or a NAK) came: the answer to a version request when it has the version
// reply's form and one is due, else to the request sent last. False when it answers nothing.
bool reply_came(bool version_form, bool nak) {
  if (version_form && framing().versions_due > 0) {
    --framing().versions_due;
    return true;
  }
  if (session().frame.write || session().frame.due() <= 0) return false;
  ++(nak ? session().frame.naks : session().frame.replies);
  return true;
}

// Counts a byte dropped from the line against the answers due; a byte that answers nothing
// is a stray. An ACK or NAK that no transmission is owed is dropped and means nothing more.
void account_dropped(uint8_t b) {
  DroppedFrame& f = session().dropped_frame;
  if (f.got > 0) {
    ++f.got;
    if (f.got == 2) {
      f.length = b;
    } else if (f.got == 3) {
      f.length = (f.length | (b << 8)) + 3;
      if (f.length < 5 || f.length > kBufSize) {  // no reply of this program: noise
        f = {};
        stray_byte(b);
        return;
      }
    } else if (f.got == 4) {
      f.command = b;
    }
    if (f.got == f.length) {
      const bool version_form = f.command == kVersionCommand && f.length == kVersionReplyLength;
      f = {};
      if (!reply_came(version_form, false)) stray_byte(b);
    }
    return;
  }
  if (b == kSoh &&
      ((!session().frame.write && session().frame.due() > 0) || framing().versions_due > 0)) {
    f.got = 1;
    f.began_ms = Line::in_force().last_rx_ms();
    return;
  }
  if ((b == kAck || b == kNak) && session().frame.write && session().frame.due() > 0) {
    FrameAnswers& w = session().frame;
    // A NAK behind an ACK already taken: the ACK may have been no transmission's of this
    // frame (a late duplicate of the block before), and this the answer it stood for.
    if (b == kNak && w.acks > 0) w.answer_off_time = true;
    ++(b == kAck ? w.acks : w.naks);
    if (b == kAck) w.dropped_ack_ms = Line::in_force().last_rx_ms();
    return;
  }
  if (b == kNak && (reply_came(false, true) || reply_came(true, true))) return;
  stray_byte(b);
}

// Takes every byte the driver holds, counting each against the answers due; returns how many.
// `others` counts those that are neither an ACK nor a NAK outside a frame: only they can be
// the start of more to come.
int discard_received(uint8_t* keep, int keep_size, int kept, int* others = nullptr) {
  int n = 0;
  while (b_bytes_avail() != 0) {
    const auto b = static_cast<uint8_t>(b_com_in());
    if (others != nullptr && ((b != kAck && b != kNak) || session().dropped_frame.got > 0))
      ++*others;
    account_dropped(b);
    if (kept + n < keep_size) keep[kept + n] = b;
    ++n;
  }
  return n;
}

// Discards what the line brings until the line has been quiet and, while answers are still
// due, `end_ms` has passed (a reply still coming in is let finish), or until `limit_ms`, or
// a hang-up, which brings nothing more. `total` bytes were dropped before; the first ones
// are kept in `dropped` for the trace. Returns the new total.
int drain_line(int64_t end_ms, int64_t limit_ms, uint8_t* dropped, int keep_size, int total,
               int64_t quiet_ms = kQuietMs, int64_t quiet_from_ms = 0) {
  platform::Host& h = platform::host();
  for (;;) {
    total += discard_received(dropped, keep_size, total);
    const int64_t now = h.mono_ms();
    int64_t quiet_end =
        std::max({Line::in_force().last_rx_ms(), quiet_from_ms, framing().set_up_ms}) + quiet_ms;
    int64_t limit = limit_ms;
    // A reply begun is not over at a pause: the terminal may pause inside it, and its rest,
    // coming after the next request, would take that request's place. The rest of a frame has
    // its time from the first byte.
    if (const DroppedFrame& f = session().dropped_frame; f.got >= 3) {
      const int64_t rest_by = f.began_ms + kReplySeconds * 1000 + kQuietMs;
      quiet_end = std::max(quiet_end, rest_by);
      limit = std::max(limit, rest_by);
    }
    const int64_t until = answers_due() ? std::max(end_ms, quiet_end) : quiet_end;
    if (now >= until || now >= limit || Line::in_force().hung_up()) return total;
    h.wait(std::min(until, limit), platform::kWakeSerial);
  }
}

// A read request whose reply will be checked by the request it echoes needs no guard before
// it: a late answer to another request is known by its header. Only a terminal known to echo
// the request headers answers that way; until it is known, none is taken to.
bool reply_checked_by_echo() {
  return session().reply_forms > 0 &&
         (static_cast<unsigned>(session().reply_forms) & ~kFormZeros) != 0;
}

// Before a frame goes out: nothing received so far can be its reply. After a failed
// exchange the line is drained until it has been quiet; within the guard time of one that
// needed a time-out, also until the answers still due have come.
void prepare_line(bool read_request) {
  uint8_t dropped[64];
  int others = 0;
  int total = discard_received(dropped, sizeof dropped, 0, &others);
  platform::Host& h = platform::host();
  const bool guard = h.mono_ms() < framing().guard_until_ms && answers_due() &&
                     !(read_request && reply_checked_by_echo());
  // A lone ACK or NAK (an answer sent twice, or one owed to a frame given up) is whole in
  // itself: nothing follows it, so the line need not be watched for the rest.
  if (others > 0 || framing().unsettled || guard) {
    const int64_t end = guard ? framing().guard_until_ms : 0;
    const int64_t limit = std::max(h.mono_ms(), end) + kSettleLimitMs;
    // After a reply given up as cut short the line is watched as long again: its rest, should
    // it come, shows that the terminal pauses longer.
    const int64_t quiet =
        framing().cut_short ? std::max(kQuietMs, framing().cut_after_ms) : kQuietMs;
    total = drain_line(end, limit, dropped, sizeof dropped, total, quiet,
                       framing().cut_short ? framing().cut_at_ms : 0);
  }
  // A frame begun among them that never finished (a start byte alone, taken for a late
  // version reply, say) answered nothing: after a reply it may be that reply's own checksum
  // behind a byte inserted on the line.
  if (session().dropped_frame.got > 0 && session().watching_reply_tail)
    session().reply_tail_stray = true;
  // One byte alone is as likely noise as the rest of the reply: it teaches nothing.
  if (framing().cut_short && total > 1)
    framing().longest_gap_ms = std::max(framing().longest_gap_ms, framing().cut_after_ms);
  if (total > 0) framing().open_reply = {};
  framing().cut_short = false;
  framing().unsettled = false;
  if (total > 0) {
    char note[64];
    std::snprintf(note, sizeof note, "%d stale bytes discarded before sending", total);
    trace_frame("DROP", dropped, std::min<int>(total, sizeof dropped), note);
  }
}

// Before a transmission: the line drained as prepare_line does. A new frame then takes the
// place of the one sent last, whose answers still due are given up as lost; unless its whole
// guard has passed without them, they might yet come in place of the new frame's.
void prepare_transmission(bool new_frame, bool write, uint8_t query, bool read_request) {
  prepare_line(read_request);
  if (!new_frame) return;
  const int64_t now = platform::host().mono_ms();
  const bool guard_passed =
      session().frame.guard_until_ms != 0 && now >= session().frame.guard_until_ms;
  // A version request's answer may still be a NAK, which nothing tells from this frame's own,
  // until it is surely too late for one.
  const bool version_due = framing().versions_due > 0 &&
                           now < framing().version_asked_ms + kReplySeconds * 1000 + kGuardMs;
  const bool given_up = (answers_due() && !guard_passed) || version_due;
  session().frame = FrameAnswers{};
  session().frame.write = write;
  session().frame.query = query;
  session().frame.others_due = given_up;
  if (write) session().frame.answer_off_time = std::exchange(session().late_answer_seen, false);
  session().dropped_frame = {};
}

// ---- Read requests ----

bool same_header(const RequestHeader& r, const uint8_t* header, int length) {
  return r.length == length && std::memcmp(r.bytes.data(), header, r.length) == 0;
}

// The forms in which `header` answers the request `r`.
unsigned forms_answering(const RequestHeader& r, const uint8_t* header, int length) {
  if (r.length != length || length < 1) return 0;
  unsigned forms = 0;
  if (same_header(r, header, length)) forms |= kFormEcho;
  if (length > kPageByte) {
    RequestHeader page_zero = r;
    page_zero.bytes[kPageByte] = 0;
    if (same_header(page_zero, header, length)) forms |= kFormPageZero;
  }
  if (length > 1 && header[0] == r.bytes[0] &&
      std::all_of(header + 1, header + length, [](uint8_t b) { return b == 0; }))
    forms |= kFormZeros;
  return forms;
}

// An earlier request of this operation (not one with the current header) that `header`
// answers in one of `forms`; with `owed`, only one whose answer may still be coming. Zeros
// after the command byte name no block, so they never tell an earlier request.
RequestHeader* earlier_request_answered(const uint8_t* header, int length, unsigned forms,
                                        bool owed) {
  const unsigned naming = forms & ~kFormZeros;
  if (naming == 0 || (owed && session().owed_requests == 0)) return nullptr;
  for (int i = 0; i < session().requests_held; ++i) {
    RequestHeader& r = session().requests[i];
    if (owed && r.owed <= 0) continue;
    if (same_header(r, session().current_read.bytes.data(), session().current_read.length))
      continue;
    if ((forms_answering(r, header, length) & naming) != 0) return &r;
  }
  return nullptr;
}

uint64_t bytes_hash(const uint8_t* p, int n) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (int i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// ---- Read requests unanswered ----

void forget_unanswered() {
  session().unanswered_first = 0;
  session().unanswered = 0;
}

LinkSession::State::Unanswered& unanswered_at(int i) {
  LinkSession::State& st = session();
  return st
      .unanswered_requests[static_cast<std::size_t>((st.unanswered_first + i) % kUnansweredHeld)];
}

void drop_oldest_unanswered() {
  session().unanswered_first = (session().unanswered_first + 1) % kUnansweredHeld;
  --session().unanswered;
}

uint64_t header_hash(const RequestHeader& r) {
  return bytes_hash(r.bytes.data(), r.length);
}

// When the newest request for another block than the current one went out whose answer may
// still come; -1 when none may. Requests unanswered for longer than any reply comes late are
// taken for lost. Answers to the current block's own requests carry its own data.
int64_t other_block_owed_since(int64_t now_ms) {
  while (session().unanswered > 0 && unanswered_at(0).sent_ms + kLateReplyLimitMs <= now_ms)
    drop_oldest_unanswered();
  const uint64_t current = header_hash(session().current_read);
  int64_t newest = -1;
  for (int i = 0; i < session().unanswered; ++i)
    if (unanswered_at(i).request != current) newest = unanswered_at(i).sent_ms;
  return newest;
}

void note_request_unanswered(int64_t sent_ms) {
  if (session().unanswered == kUnansweredHeld) drop_oldest_unanswered();
  unanswered_at(session().unanswered) = {sent_ms, header_hash(session().current_read)};
  ++session().unanswered;
}

// An answer came: it is the oldest request's, or that one was lost and it belongs to a later
// one; either way one answer fewer is owed, and the later requests' answers, which are
// awaited longest, are still counted.
void note_request_answered() {
  if (session().unanswered > 0) drop_oldest_unanswered();
}

// A memory reply of a terminal whose replies name no request, taken: whether it may be a
// reply sent again rather than this request's own. Nothing in it tells, so one that equals a
// reply taken before in the operation, or that began sooner after its request than this
// terminal has ever answered, may be; unless the line was quiet before the request went out,
// when nothing else can have been on its way.
bool answers_owed_late() {
  return session().owed_requests > 0 || session().current_read.owed > 0 ||
         (!reply_checked_by_echo() && other_block_owed_since(platform::host().mono_ms()) >= 0);
}

// A terminal that begins its replies at once: a reply still to come for the request before
// is on the line ahead of any to a request sent now.
bool answers_promptly() {
  return framing().reply_latest_ms <= kAnswerSlackMs;
}

bool may_be_a_copy(const uint8_t* frame, int length, int64_t began_after_ms) {
  LinkSession::State& st = session();
  const uint64_t h = bytes_hash(frame, length);
  // While requests that timed out may still be answered late, no read proves itself; else a
  // read after a quiet line, or one that reads again a reply in question (the answer still on
  // its way to the request before comes ahead of it), is the request's own; unless it equals a
  // reply taken before: more than one answer may be on its way (a request sent again while its
  // own answer waited behind a copy), and then it is another block's.
  const bool owed = answers_owed_late();
  const bool seen =
      std::find(st.reply_hashes.begin(), st.reply_hashes.begin() + st.reply_hashes_held, h) !=
      st.reply_hashes.begin() + st.reply_hashes_held;
  const bool sooner =
      framing().reply_soonest_ms >= 0 &&
      began_after_ms + framing().reply_soonest_ms / 4 + 2 < framing().reply_soonest_ms;
  const bool copy = owed              ? seen || sooner
                    : st.quiet_before ? false
                    : st.copy_pending ? seen
                                      : seen || sooner;
  st.copy_seen_before = copy && seen;
  if (copy) {
    // Taken for one of the late answers still owed.
    if (st.current_read.owed > 0) {
      --st.current_read.owed;
    } else {
      for (int i = 0; i < st.requests_held; ++i) {
        RequestHeader& r = st.requests[static_cast<std::size_t>(i)];
        if (r.owed <= 0) continue;
        if (--r.owed == 0) --st.owed_requests;
        break;
      }
    }
    return true;
  }
  st.reply_hashes[static_cast<std::size_t>(st.reply_hashes_next)] = h;
  st.reply_hashes_next = (st.reply_hashes_next + 1) % kRequestHistory;
  st.reply_hashes_held = std::min(st.reply_hashes_held + 1, kRequestHistory);
  framing().reply_soonest_ms = framing().reply_soonest_ms < 0
                                   ? began_after_ms
                                   : std::min(framing().reply_soonest_ms, began_after_ms);
  framing().reply_latest_ms =
      std::min(kGuardMs, std::max(framing().reply_latest_ms, began_after_ms));
  return false;
}

enum class Verdict { kTake, kPassOver, kWrongLength, kWrongHeader };

// A memory reply whose checksum is right, judged by what the terminal's replies have shown
// in this operation. Only a terminal whose replies name their request is held to it: a
// reply to an earlier request is passed over, a reply must carry its own length, and one
// that names another block (a request damaged on its way, or a reply in its header) is
// refused, so the request goes again.
Verdict judge_memory_reply(const uint8_t* header, int length, bool length_right) {
  const unsigned now = forms_answering(session().current_read, header, length);
  if (session().reply_forms < 0) {
    if (length_right && now != 0) {
      session().reply_forms = static_cast<int>(now);
      return Verdict::kTake;
    }
    if (!session().first_reply_refused) {
      session().first_reply_refused = true;
      return length_right ? Verdict::kWrongHeader : Verdict::kWrongLength;
    }
    session().reply_forms = 0;
    if (platform::trace_enabled())
      platform::trace_note("reply header not the request's: checksum and count decide");
    return Verdict::kTake;
  }
  if (session().reply_forms == 0) return Verdict::kTake;
  if (!length_right) return Verdict::kWrongLength;
  const auto forms = static_cast<unsigned>(session().reply_forms);
  // A late answer to an earlier request is taken for it first: a header of page 0 may also
  // be the current request's in a terminal that answers every page as page 0.
  if (RequestHeader* late = earlier_request_answered(header, length, forms, true)) {
    if (--late->owed == 0) --session().owed_requests;
    return Verdict::kPassOver;
  }
  if ((now & forms) != 0) {
    session().reply_forms = static_cast<int>(now & forms);
    return Verdict::kTake;
  }
  if (earlier_request_answered(header, length, forms, false) != nullptr) return Verdict::kPassOver;
  // The same header again for the same request is no damage: the terminal's headers follow
  // a rule of their own, and from now on the checksum and the count decide.
  if (same_header(session().refused_header, header, length)) {
    session().reply_forms = 0;
    return Verdict::kTake;
  }
  session().refused_header.length = static_cast<uint8_t>(length);
  std::memcpy(session().refused_header.bytes.data(), header, static_cast<std::size_t>(length));
  return Verdict::kWrongHeader;
}

// The current request, if any, joins the earlier ones: it is not the one awaited any more.
void end_read_request() {
  if (session().current_read.length == 0) return;
  if (session().requests_held == kRequestHistory &&
      session().requests[session().requests_next].owed > 0)
    --session().owed_requests;
  if (session().current_read.owed > 0) ++session().owed_requests;
  session().requests[session().requests_next] = session().current_read;
  session().requests_next = (session().requests_next + 1) % kRequestHistory;
  session().requests_held = std::min(session().requests_held + 1, kRequestHistory);
  session().current_read.length = 0;
}

// The header of the read request just sent becomes the current one; the one before it, if
// it asked for something else, joins the earlier requests of the transfer.
void note_read_request(const uint8_t* header, int16_t length) {
  if (length <= 0 || length > kMaxRequestHeader) {
    session().current_read.length = 0;
    return;
  }
  if (!same_header(session().current_read, header, length)) {
    end_read_request();
    session().current_read.owed = 0;
    session().refused_header.length = 0;
    session().first_reply_refused = false;
  }
  session().current_read.length = static_cast<uint8_t>(length);
  std::memcpy(session().current_read.bytes.data(), header, static_cast<std::size_t>(length));
}

void forget_read_requests() {
  session().reply_hashes_held = 0;
  session().reply_hashes_next = 0;
  session().reply_may_be_copy = false;
  session().copy_seen_before = false;
  session().quiet_before = false;
  forget_unanswered();
  session().requests_held = 0;
  session().requests_next = 0;
  session().current_read.length = 0;
  session().owed_requests = 0;
  session().reply_forms = -1;
  session().refused_header.length = 0;
  session().first_reply_refused = false;
}

// A wait for the current request's reply ran out: its answer may still come.
void note_reply_owed() {
  if (session().current_read.length != 0) ++session().current_read.owed;
}

// ---- Transmit ----

void put_to_tx(FramingState& f, uint8_t b) {
  f.tx_buffer[f.tx_wtp] = b;
  f.tx_wtp = static_cast<int16_t>((f.tx_wtp + 1) % kBufSize);
  ++f.tx_hmib;
}

uint8_t get_from_tx(FramingState& f) {
  const uint8_t b = f.tx_buffer[f.tx_wtt];
  f.tx_wtt = static_cast<int16_t>((f.tx_wtt + 1) % kBufSize);
  --f.tx_hmib;
  return b;
}

// Builds the frame in the line's tx_buffer; false when it does not fit (nothing is put in).
bool build_frame(const uint8_t* data, int16_t data_length, const uint8_t* header,
                 int16_t header_length) {
  if (data_length < 0 || header_length < 0 || (data_length > 0 && data == nullptr) ||
      (header_length > 0 && header == nullptr))
    return false;
  FramingState& f = framing();
  const int total = header_length + data_length + 4;
  if (total > kBufSize - f.tx_hmib) return false;
  bytes_to_xmit = static_cast<int16_t>(total);
  const int len = header_length + data_length + 1;
  uint8_t sum = 0;
  put_to_tx(f, kSoh);
  put_to_tx(f, static_cast<uint8_t>(len & 0xFF));
  put_to_tx(f, static_cast<uint8_t>((len >> 8) & 0xFF));
  for (int i = 0; i < header_length; ++i) {
    put_to_tx(f, header[i]);
    sum ^= header[i];
  }
  for (int i = 0; i < data_length; ++i) {
    put_to_tx(f, data[i]);
    sum ^= data[i];
  }
  put_to_tx(f, sum);
  return true;
}

void get_next_msg() {
  FramingState& f = framing();
  const int n = std::min<int>(bytes_to_xmit, kBufSize);
  for (int i = 0; i < n; ++i) f.tx_hold_buffer[i] = get_from_tx(f);
  f.tx_wtp = f.tx_wtt = f.tx_hmib = 0;
}

// The line has been made ready (prepare_transmission) before.
void send_tx_hold_buffer(const char* what) {
  FramingState& f = framing();
  trace_frame("TX", f.tx_hold_buffer, bytes_to_xmit, what);
  platform::Host& h = platform::host();
  int64_t progress_ms = -1;  // the clock is read only once the ring refuses a byte
  bool progressed = false;   // bytes were queued since the clock was read
  f.tx_hold_ptr = 0;
  while (f.tx_hold_ptr < bytes_to_xmit) {
    if (b_com_out(f.tx_hold_buffer[f.tx_hold_ptr]) == 0) {
      ++f.tx_hold_ptr;
      progressed = true;
      continue;
    }
    // The send ring is full: let the line take some of it. The clock is read only here, not
    // for every byte queued; the stall counts from the first refusal after the last byte
    // taken.
    const int64_t now = h.mono_ms();
    if (progressed || progress_ms < 0) progress_ms = now;
    progressed = false;
    if (now - progress_ms >= kTxStallMs) {
      if (platform::trace_enabled()) platform::trace_note("line takes no bytes: frame abandoned");
      break;
    }
    h.wait(now + kTxRetryMs, platform::kWakeNone);
  }
  // The frame is whole: the terminal can start on it while the reply's wait is prepared.
  Line::in_force().send_queued();
  f.handed_over_ms = h.mono_ms();
}

// The acknowledgement cycle of a write: up to three transmissions.
LinkResult pms_service_tx(int32_t start_time) {
  get_next_msg();
  end_read_request();
  int refused = 0;
  LinkResult last = LinkResult::kTimeout;
  for (int i = 0; i < kTransmissions; ++i) {
    prepare_transmission(i == 0, true, 0, false);
    // The ACK of the transmission before came while the line was made ready for this one,
    // after a byte that was no answer: the block is stored, and nothing else was owed or
    // said of it, so sending it again would only leave an answer outstanding.
    const FrameAnswers& f = session().frame;
    if (i > 0 && f.acks > 0 && f.naks == 0 && f.due() == 0 && !f.others_due && !f.timed_out &&
        !f.early_taken) {
      // Outside this terminal's answer time it may be a late duplicate of the block before,
      // this block's own lost: taken, in doubt, so the block is read back.
      if (!answer_time_shown(answer_time_ms(f.dropped_ack_ms - f.last_sent_ms, bytes_to_xmit)))
        session().frame.answer_off_time = true;
      if (platform::trace_enabled())
        platform::trace_note(
            f.answer_off_time ? "ACK came before sending again, outside the answer time: in doubt"
                              : "ACK came before sending again: taken");
      exchange_succeeded();
      return LinkResult::kAccepted;
    }
    send_tx_hold_buffer(i == 0 ? "write" : "write, sent again");
    ++session().frame.sent;
    session().frame.last_sent_ms = platform::host().mono_ms();
    uint8_t b = 0;
    LinkResult r = receive_char(start_time, &b);
    // The terminal answers a frame once it has it whole: an answer that comes while the frame
    // is still going out belongs to none of its transmissions (a doubled ACK of the frame
    // before, say). It is dropped, and the wait for this one's goes on. The device's queue
    // tells of the bytes it still holds; a USB adapter's own buffer it does not, so on a line
    // known to be as slow as 19200 baud the frame's own line time tells too.
    const int64_t crossed_ms = session().frame.last_sent_ms + frame_line_ms(bytes_to_xmit);
    // An earlier transmission of this frame still owed its answer may give it now: an ACK
    // from any copy proves the same block stored.
    const auto too_soon = [&] {
      if (session().frame.due() > 1) return false;
      return Line::in_force().output_pending() ||
             (answer_times().wait_for_line && platform::host().mono_ms() < crossed_ms);
    };
    int early = -1;  // the answer dropped as too soon, if any
    // Nor can any other byte that comes then be this frame's answer: it is noise on the line,
    // dropped rather than counted as a NAK (which would send the frame again for nothing).
    while (r == LinkResult::kByteReceived && too_soon()) {
      if (b == kAck || b == kNak) {
        trace_frame("RX", &b, 1, "answer before the frame was out: dropped");
        early = b;
      } else {
        trace_frame("RX", &b, 1, "noise before the frame was out: dropped");
        framing().noise = true;
      }
      r = receive_char(start_time, &b);
    }
    if (r == LinkResult::kTimeout && early >= 0) {
      // Nothing came after it: the line carries frames faster than 19200 baud after all (the
      // slow answers were late ones). That answer is taken, in doubt, and the line no longer
      // judged by its line time.
      if (platform::trace_enabled()) platform::trace_note("the early answer was the only one");
      answer_times().wait_for_line = false;
      session().frame.early_taken = true;
      b = static_cast<uint8_t>(early);
      r = LinkResult::kByteReceived;
    }
    if (r == LinkResult::kByteReceived) {
      if (b == kAck) {
        FrameAnswers& w = session().frame;
        ++w.acks;
        const int64_t took = platform::host().mono_ms() - w.last_sent_ms;
        // Only the ACK of a frame sent once, with nothing owed or said before it, is surely
        // its own: only such an ACK teaches the answer time, and the first tells how the line
        // carries frames.
        const bool own = w.sent == 1 && !w.early_taken && !w.others_due && !w.answer_off_time;
        if (own && answer_times().timed == 0)
          answer_times().timed_whole = took < frame_line_ms(bytes_to_xmit);
        // An ACK to a frame sent again is held to the answer time too, from its last
        // transmission (see resent_ack_off_time).
        answer_times().in_doubt_ms = -1;
        if (!w.early_taken) {
          const int64_t answer = answer_time_ms(took, bytes_to_xmit);
          if (!answer_time_shown(answer)) {
            (w.sent == 1 ? w.answer_off_time : w.resent_ack_off_time) = true;
            if (own) answer_times().in_doubt_ms = answer;
            if (platform::trace_enabled())
              platform::trace_note("ACK outside this terminal's answer time: block in doubt");
          } else if (own) {
            learn_answer_time(answer);
          }
        }
        // An answer taken after the wait ran out tells nothing of the line's speed.
        if (w.sent == 1 && !w.early_taken) {
          answer_times().latency_ms =
              std::min(kLateAnswerWindowMs, std::max(answer_times().latency_ms, took));
          if (took >= frame_line_ms(bytes_to_xmit)) answer_times().wait_for_line = true;
        }
        trace_frame("RX", &b, 1, "ACK");
        exchange_succeeded();
        return LinkResult::kAccepted;
      }
      // Another byte answers nothing (it may be noise before the answer, or a damaged one);
      // it counts as a NAK for sending again.
      if (b == kNak) ++session().frame.naks;
      trace_frame("RX", &b, 1, b == kNak ? "NAK" : "not ACK: counted as NAK");
      FrontEnd::current().retried(Retry::kNak);
      exchange_failed(false);
      if (++refused >= kTransmissions) return LinkResult::kRejected;
      last = LinkResult::kRejected;
      continue;
    }
    if (r == LinkResult::kStopped) {
      exchange_failed(false);
      return LinkResult::kStopped;
    }
    if (platform::trace_enabled()) platform::trace_note("RX time-out waiting for ACK");
    FrontEnd::current().retried(Retry::kTimeout);
    exchange_failed(true);
    session().frame.timed_out = true;
    last = LinkResult::kTimeout;
    if (Line::in_force().hung_up()) break;  // no answer can come: sending again is pointless
  }
  return last;
}

// Whether `first` and the bytes behind it are the rest of the reply given up as cut short:
// as many bytes as it lacked, coming as one piece, that complete it with its checksum right.
// They are then taken off the line and the pause before them learned; otherwise nothing more
// is taken and they are read as a reply of their own.
bool rest_of_open_reply(uint8_t first) {
  const OpenReply o = framing().open_reply;
  framing().open_reply = {};
  platform::Host& h = platform::host();
  int64_t heard_ms = Line::in_force().last_rx_ms();
  const int64_t pause_ms = heard_ms - o.heard_ms;
  // The rest of a frame has four seconds from its first byte.
  if (pause_ms > (kReplySeconds + 1) * 1000) return false;
  const int need = o.length - o.got - 1;  // behind `first`
  const int64_t quiet_ms = std::max(kCutShortMinMs, kCutShortGaps * framing().longest_gap_ms);
  // Slept through until the line can have brought them, not woken for each byte.
  while (Line::in_force().rx().count < need) {
    heard_ms = std::max(heard_ms, Line::in_force().last_rx_ms());
    const int64_t now = h.mono_ms();
    if (now - heard_ms >= quiet_ms || Line::in_force().hung_up()) return false;
    const int64_t line_ms = std::max<int64_t>(
        1, (need - Line::in_force().rx().count) * kBitsPerByte * 1000 / kLineBaud);
    h.wait(std::min(now + line_ms, heard_ms + quiet_ms), platform::kWakeDeferSerial);
  }
  uint8_t rest[kBufSize];
  rest[0] = first;
  b_com_peek(rest + 1, need);
  uint8_t sum = o.sum;
  for (int pos = std::max(o.got, 3); pos < o.length - 1; ++pos) sum ^= rest[pos - o.got];
  if (rest[need] != sum) return false;
  b_com_take(rest + 1, need);
  framing().longest_gap_ms = std::max(framing().longest_gap_ms, pause_ms);
  if (platform::trace_enabled()) {
    char note[96];
    std::snprintf(note, sizeof note,
                  "rest of the reply cut short, after a pause of %lld ms: skipped",
                  static_cast<long long>(pause_ms));
    trace_frame("RX", rest, need + 1, note);
  }
  return true;
}

// A reply of `reply_bytes` just taken: whether it came sooner after its request than a
// 19200-baud line could have carried the request and the reply.
void note_reply_pace(int reply_bytes) {
  const int64_t took_ms = Line::in_force().last_rx_ms() - framing().handed_over_ms;
  if (took_ms < frame_line_ms(bytes_to_xmit + reply_bytes))
    ++framing().replies_outpacing_line;
  else
    framing().replies_outpacing_line = 0;
}

// How long the line must stay quiet after a reply for a byte behind it to have come, were
// there one: the real checksum of a reply that a byte inserted on the line cut one byte
// short follows its last byte at once. A USB adapter may hold it back up to 16 ms; on a line
// that has shown it outpaces 19200 baud it comes as the reply's own bytes came, within
// twice the longest gap seen inside a reply.
int64_t reply_tail_quiet_ms() {
  if (framing().replies_outpacing_line < kRepliesShowingPace) return kQuietMs;
  return std::min(kQuietMs, kFastLineQuietMs + 2 * framing().longest_gap_ms);
}

// One byte by `deadline`; a pause and resume gives the wait its full time again.
LinkResult wait_for_byte(int32_t start_time, uint8_t* byte, Deadline& deadline) {
  const bool clock = on_transfer_screen();
  while (b_bytes_avail() == 0) {
    TransferObserver& front_end = FrontEnd::current();
    if (clock) front_end.tick(start_time);
    const OperatorRequest r = front_end.poll_request(start_time);
    if (r == OperatorRequest::kStop) return LinkResult::kStopped;
    if (r == OperatorRequest::kResumed) deadline = deadline_in(kReplySeconds);
    // A line that hung up has nothing more to give: the wait ends now, not at the deadline.
    const Now now;
    if (expired(deadline, now) || Line::in_force().hung_up()) return LinkResult::kTimeout;
    sleep_until(deadline, front_end.request_wakes() | platform::kWakeSerial, clock,
                platform::kNoDeadline, now);
  }
  *byte = static_cast<uint8_t>(b_com_in());
  return LinkResult::kByteReceived;
}

}  // namespace

void FramingStateDeleter::operator()(FramingState* state) const {
  delete state;
}

std::unique_ptr<FramingState, FramingStateDeleter> make_framing_state() {
  return std::unique_ptr<FramingState, FramingStateDeleter>(new FramingState);
}

LinkSession::LinkSession() : state_(std::make_unique<State>()) {}

LinkSession::~LinkSession() = default;

LinkSession::InForce::InForce(Line& line, LinkSession& session)
    : line_(line), previous_(framing().session) {
  if (previous_->answers_due()) framing().left_owing = true;
  framing().session = session.state_.get();
}

LinkSession::InForce::~InForce() {
  // The frame this session sent last may still draw answers after it: the next operation
  // drains them first.
  framing().left_owing = framing().session->answers_due();
  framing().session = previous_;
}

PortOpen open_com_port(Line& line, int port_number, const char** why) {
  *why = "";
  if (port_number < 1 || port_number > 4) return PortOpen::kNoSuchPort;
  if (pms_comms_init(line, static_cast<int16_t>(port_number), kLineControl8N2) == 0)
    return PortOpen::kOpen;
  *why = port_number <= 2 ? line.failure() : "COM3 and COM4 are not available: use COM1 or COM2";
  return PortOpen::kFailed;
}

Outcome link_outcome(int16_t text_number) {
  if (Line::in_force().hung_up())
    return Outcome::failed(text_number, FailReason::kHungUp, Line::in_force().failure());
  return Outcome::failed(
      text_number, text_number == kTextTimeout ? FailReason::kNoAnswer : FailReason::kRejected);
}

int16_t pms_comms_init(Line& line, int16_t port_number, int16_t /*line_control: always 8N2*/) {
  if (port_number < 1 || port_number > 2) return 2;
  const auto port = static_cast<int16_t>(port_number - 1);
  if (line.open(port) == 1) return 1;
  const Line::InForce on(line);
  comms_var_init();
  // The terminal at the far end may still answer what the last operation asked: the guard
  // of an exchange that failed or needed a time-out outlives opening the same line again.
  if (port != line.framing().last_port) comms_forget_line();
  line.framing().last_port = port;
  framing().timed_out = false;
  framing().set_up_ms = platform::host().mono_ms();
  return 0;
}

void comms_forget_line() {
  framing().unsettled = false;
  framing().timed_out = false;
  framing().guard_until_ms = 0;
  session().frame = {};
  session().dropped_frame = {};
  framing().versions_due = 0;
  framing().longest_gap_ms = 0;
  framing().replies_outpacing_line = 0;
  answer_times() = AnswerTimes{};
  framing().reply_soonest_ms = -1;
  framing().reply_latest_ms = 0;
  framing().cut_short = false;
  framing().open_reply = {};
  framing().left_owing = false;
  framing().set_up_ms = 0;
}

void comms_var_init() {
  forget_read_requests();
  framing().open_reply = {};
  session().late_answer_seen = false;
  // What the last operation's frames are still owed is drained as stale before the first
  // frame of this one (the exchange that left it unsettled says so).
  if (answers_due() || framing().left_owing) framing().unsettled = true;
  framing().left_owing = false;
  session().frame = {};
  session().dropped_frame = {};
  session().watching_reply_tail = false;
  session().previous_reply_doubtful = false;
  session().tail_bytes = 0;
  session().previous_tail_bytes = 0;
  framing().tx_wtp = framing().tx_wtt = framing().tx_hmib = 0;
  framing().tx_hold_ptr = 0;
  std::memset(framing().tx_hold_buffer, 0, sizeof framing().tx_hold_buffer);
}

LinkResult pms_comms_tx(const uint8_t* data, int16_t data_length, const uint8_t* header,
                        int16_t header_length, int32_t start_time, int16_t exchange_kind) {
  if (FrontEnd::current().poll_request(start_time) == OperatorRequest::kStop)
    return LinkResult::kStopped;
  if (!build_frame(data, data_length, header, header_length)) return LinkResult::kNotQueued;
  if (exchange_kind == 2 || exchange_kind == 6) {
    get_next_msg();
    const bool again = session().current_read.length != 0 && !session().frame.write &&
                       same_header(session().current_read, header, header_length);
    note_read_request(header, header_length);
    prepare_transmission(!again, false, 0, true);
    send_tx_hold_buffer(again ? "read request, sent again" : "read request");
    ++session().frame.sent;
    session().frame.last_sent_ms = platform::host().mono_ms();
    note_request_unanswered(session().frame.last_sent_ms);
    return LinkResult::kRequestSent;
  }
  return pms_service_tx(start_time);
}

int16_t send_read_mem_size_cmd(const uint8_t* header, int16_t header_length,
                               int32_t /*start_time*/) {
  if (!build_frame(nullptr, 0, header, header_length)) return -1;
  get_next_msg();
  end_read_request();
  if (operation == kExchangeVersion) {
    // Answered or not, a version request asks for nothing a guard must wait for.
    prepare_line(false);
    send_tx_hold_buffer("query");
    framing().versions_due = std::min(framing().versions_due + 1, kVersionsRemembered);
    framing().version_asked_ms = platform::host().mono_ms();
    return 0;
  }
  const uint8_t query = header_length > 0 ? header[0] : 0;
  prepare_transmission(session().frame.query != query || query == 0, false, query, false);
  send_tx_hold_buffer("query");
  ++session().frame.sent;
  return 0;
}

LinkResult receive_char(int32_t start_time, uint8_t* byte) {
  Deadline deadline = first_byte_deadline();
  return wait_for_byte(start_time, byte, deadline);
}

LinkResult pms_comms_rx(uint8_t* data, int16_t* expected_length, int16_t header_length,
                        int32_t start_time, int16_t data_capacity) {
  uint8_t* const rx_hold_buffer = framing().rx_hold_buffer;
  // The reply accepted before this one is doubtful when a byte that answers nothing came
  // after it, before this reply began; the watch ends with this reply.
  const bool watching = session().watching_reply_tail;
  bool began_off_frame = false;  // this reply's first byte was not the start byte
  // Bytes passed over before a query reply's start byte; the first of them for the trace.
  uint8_t passed_over_bytes[64];
  int passed_over = 0;
  const auto trace_passed_over = [&] {
    if (passed_over == 0) return;
    char note[64];
    std::snprintf(note, sizeof note, "%d bytes before the start byte: passed over", passed_over);
    trace_frame("DROP", passed_over_bytes,
                std::min<int>(passed_over, static_cast<int>(sizeof passed_over_bytes)), note);
    passed_over = 0;
  };
  auto finish = [&](LinkResult result) {
    trace_passed_over();
    session().previous_reply_doubtful =
        watching &&
        (session().reply_tail_stray || (began_off_frame && result != LinkResult::kAccepted));
    session().previous_tail = session().tail;
    session().previous_tail_bytes = watching ? session().tail_bytes : 0;
    session().watching_reply_tail = false;
    session().reply_tail_stray = false;
    session().tail_bytes = 0;
    session().quiet_before = false;
    return result;
  };

  const int h = header_length;
  const int capacity = data_capacity > 0 ? data_capacity : *expected_length;
  if (*expected_length < 0 || h < 0 || *expected_length > capacity ||
      *expected_length + h + 4 > kBufSize)
    return finish(LinkResult::kRejected);
  if (operation == kExchangeQuery) gv_tovik_test = 0;
  const bool version_exchange = operation == kExchangeVersion;
  const bool memory_reply = session().current_read.length == h;
  session().reply_may_be_copy = false;
  const int64_t asked_ms = platform::host().mono_ms();
  // A late reply to an earlier request is passed over; the current one still has the time
  // that was left when it began.
  Deadline first_deadline = first_byte_deadline();
  bool first_reply = true;

  for (;;) {
    int n = *expected_length;
    int length = n + h + 4;
    uint8_t sum = 0;
    uint8_t first = 0;
    const LinkResult r = wait_for_byte(start_time, &first, first_deadline);
    if (r == LinkResult::kTimeout) {
      if (platform::trace_enabled()) platform::trace_note("RX time-out: no reply");
      note_reply_owed();
      // A terminal without a version answers nothing: its silence owes no guard.
      exchange_failed(!version_exchange);
      return finish(LinkResult::kTimeout);
    }
    if (r == LinkResult::kStopped) {
      exchange_failed(false);
      return finish(LinkResult::kStopped);
    }
    // The rest of a reply given up as cut short: the terminal paused longer than it had been
    // seen to. It answers the request sent before this one, which has gone again: skipped.
    if (framing().open_reply.length > 0 && rest_of_open_reply(first)) continue;
    const int64_t began_after_ms = Line::in_force().last_rx_ms() - session().frame.last_sent_ms;
    if (first_reply && first != kSoh && first != kNak) began_off_frame = true;
    first_reply = false;
    rx_hold_buffer[0] = first;
    if (first == kNak) {
      trace_frame("RX", &first, 1, "NAK");
      if (memory_reply) note_request_answered();
      reply_came(version_exchange, true);
      exchange_failed(false);
      return finish(LinkResult::kRejected);
    }
    // The query's replies are short and carry nothing that names them: read from a byte
    // other than the start byte, the middle of another reply (an empty memory's zeros, say)
    // makes one with a right checksum. Such a byte answers nothing: it is passed over, and
    // the wait for the reply goes on within the same time.
    if (first != kSoh && (operation == kExchangeQuery || version_exchange)) {
      stray_byte(first);
      if (passed_over < static_cast<int>(sizeof passed_over_bytes))
        passed_over_bytes[passed_over] = first;
      ++passed_over;
      continue;
    }
    trace_passed_over();

    Deadline deadline = deadline_in(kReplySeconds);
    const unsigned wake_on = operation == kExchangeQuery
                                 ? (FrontEnd::current().request_wakes() | platform::kWakeSerial)
                                 : platform::kWakeSerial;
    // The last time the reply was seen moving; a reply quiet for far longer than the gaps
    // the terminal leaves inside its replies has lost bytes and is given up at once.
    int64_t heard_ms = std::max(Line::in_force().last_rx_ms(), asked_ms);
    // The longest quiet inside this reply; learned only once the reply is taken, since a
    // reply that lost a byte and was completed by noise shows a pause no terminal made.
    int64_t reply_gap_ms = 0;
    const int64_t cut_ms = std::max(kCutShortMinMs, kCutShortGaps * framing().longest_gap_ms);
    bool version_form = false;  // a late version reply, passed over when whole
    for (int pos = 1; pos < length;) {
      if (b_bytes_avail() == 0) {
        const Now now;
        const bool cut_short = now.ms - heard_ms >= cut_ms;
        if (cut_short || expired(deadline, now) || Line::in_force().hung_up()) {
          trace_frame("RX", rx_hold_buffer, pos,
                      cut_short ? "reply cut short: asked again" : "time-out inside the reply");
          // Bytes that did not begin with the start byte were noise, not the reply: it is
          // still owed, as after a time-out with nothing, and may yet come late. Its guard
          // starts at once, since the next request may be another block's.
          if (rx_hold_buffer[0] != kSoh) {
            note_reply_owed();
            exchange_failed(!version_exchange);
            if (!version_exchange)
              session().frame.guard_until_ms = framing().guard_until_ms = now.ms + kGuardMs;
            return finish(LinkResult::kTimeout);
          }
          reply_came(version_form || version_exchange, false);
          framing().cut_short = cut_short;
          framing().cut_after_ms = cut_ms;
          framing().cut_at_ms = now.ms;
          if (cut_short) framing().open_reply = {length, pos, sum, heard_ms};
          // The reply began: nothing more is owed for it, so no guard follows.
          exchange_failed(false);
          return finish(LinkResult::kTimeout);
        }
        if (operation == kExchangeQuery) {
          const OperatorRequest c = FrontEnd::current().poll_request(start_time);
          if (c == OperatorRequest::kStop) {
            exchange_failed(false);
            return finish(LinkResult::kStopped);
          }
          if (c == OperatorRequest::kResumed) {
            deadline = deadline_in(kReplySeconds);
            heard_ms = platform::host().mono_ms();
            continue;  // the clocks read above are from before the pause
          }
        }
        if (await_reply_bytes(deadline, wake_on, length - pos, pos, asked_ms, heard_ms + cut_ms,
                              now))
          heard_ms = platform::host().mono_ms();  // bytes may lie unread on the line
        continue;
      }
      const int64_t rx_ms = Line::in_force().last_rx_ms();
      if (rx_ms > heard_ms) {
        reply_gap_ms = std::max(reply_gap_ms, rx_ms - heard_ms);
        heard_ms = rx_ms;
      }
      // Up to the checksum the reply is taken as it has come; the first four bytes alone,
      // so that a late version reply is known by its length and command before more is taken.
      if (pos < length - 1) {
        const int upto = pos < 4 ? std::min(4, length - 1) : length - 1;
        const int got = b_com_take(rx_hold_buffer + pos, upto - pos);
        const int from = std::max(pos, 3);
        sum ^= xor_of(rx_hold_buffer + from, pos + got - from);
        pos += got;
        if (pos == 4 && !version_exchange && framing().versions_due > 0 &&
            rx_hold_buffer[1] == kVersionReplyLength - 3 && rx_hold_buffer[2] == 0 &&
            rx_hold_buffer[3] == kVersionCommand) {
          version_form = true;
          length = kVersionReplyLength;
        }
        continue;
      }
      const auto b = static_cast<uint8_t>(b_com_in());
      rx_hold_buffer[pos] = b;
      if (pos == length - 1 && operation == kExchangeQuery && !version_form && b != sum) {
        // Not the checksum of the short form: the longer Tovik reply, four bytes more.
        if (n + 4 > capacity || length + 4 > kBufSize) {
          trace_frame("RX", rx_hold_buffer, pos + 1, "longer than the reply buffer: rejected");
          reply_came(false, false);
          exchange_failed(false);
          return finish(LinkResult::kRejected);
        }
        length += 4;
        n += 4;
        *expected_length = static_cast<int16_t>(n);
        gv_tovik_test = 1;
      }
      if (pos >= 3 && pos != length - 1) sum ^= b;
      ++pos;
    }

    // Whatever its verdict, a whole frame is an answer.
    reply_came(version_form || version_exchange, false);
    if (memory_reply && !version_form) note_request_answered();
    if (version_form) {
      // Never block data: the answer to a version request that had timed out.
      trace_frame("RX", rx_hold_buffer, length, "late version reply: passed over");
      continue;
    }
    if (rx_hold_buffer[length - 1] != sum) {
      trace_frame("RX", rx_hold_buffer, length, "checksum wrong: rejected");
      exchange_failed(false);
      return finish(LinkResult::kRejected);
    }
    // The one-byte checksum lets one in 256 misframed replies through (the late answer to a
    // query followed by the start of a block, say); a memory reply from a terminal that
    // gives its own length must carry it.
    if (memory_reply) {
      const bool length_right = rx_hold_buffer[1] == ((length - 3) & 0xFF) &&
                                rx_hold_buffer[2] == (((length - 3) >> 8) & 0xFF);
      const Verdict v = judge_memory_reply(rx_hold_buffer + 3, h, length_right);
      if (v == Verdict::kWrongLength || v == Verdict::kWrongHeader) {
        trace_frame("RX", rx_hold_buffer, length,
                    v == Verdict::kWrongLength ? "length field wrong: rejected"
                                               : "names another block than the request: rejected");
        exchange_failed(false);
        return finish(LinkResult::kRejected);
      }
      if (v == Verdict::kPassOver) {
        // Its data belongs to another block: neither taken nor counted against the request.
        trace_frame("RX", rx_hold_buffer, length, "answers an earlier request: passed over");
        continue;
      }
      if (!reply_checked_by_echo() && may_be_a_copy(rx_hold_buffer, length, began_after_ms)) {
        session().reply_may_be_copy = true;
        if (platform::trace_enabled())
          platform::trace_note("reply may be one sent again: to be read again after a quiet line");
      }
    }
    std::memcpy(data, rx_hold_buffer + 3 + h, static_cast<std::size_t>(n));
    trace_frame("RX", rx_hold_buffer, length,
                gv_tovik_test == 1 && operation == kExchangeQuery ? "accepted (longer Tovik form)"
                                                                  : "accepted");
    exchange_succeeded();
    framing().longest_gap_ms = std::max(framing().longest_gap_ms, reply_gap_ms);
    note_reply_pace(length);
    const LinkResult accepted = finish(LinkResult::kAccepted);
    // From here on a byte that answers nothing puts this reply in doubt.
    session().watching_reply_tail = true;
    return accepted;
  }
}

bool write_in_doubt() {
  const FrameAnswers& f = session().frame;
  if (!f.write) return false;
  // Every transmission answered once, and the answers alike (a NAK beside an ACK after a
  // time-out cannot be told apart): the ACK was this frame's own and nothing more can come.
  return f.others_due || f.early_taken || f.answer_off_time || f.acks + f.naks != f.sent ||
         (f.resent_ack_off_time && f.acks < f.sent) || (f.timed_out && f.acks > 0 && f.naks > 0);
}

void write_answer_proven() {
  // Only the first: a late ACK sent again may stand for a block that was stored after all,
  // and its time is not one to learn.
  if (answer_times().in_doubt_ms >= 0 && answer_times().timed == 0)
    learn_answer_time(answer_times().in_doubt_ms);
  answer_times().in_doubt_ms = -1;
}

bool settle_line(int64_t window_ms) {
  uint8_t dropped[64];
  framing().noise = false;
  const int64_t settle_end = platform::host().mono_ms() + window_ms;
  // A frame sent again: its last transmission's answer is awaited for as long as answers
  // have taken on this line, and a quarter more, whatever the count says.
  const int64_t answer_by_ms =
      session().frame.write && session().frame.sent > 1
          ? session().frame.last_sent_ms + answer_times().latency_ms + answer_times().latency_ms / 4
          : 0;
  const int total = drain_line(settle_end, settle_end + kSettleLimitMs, dropped, sizeof dropped, 0,
                               kQuietMs, answer_by_ms);
  if (total > 0) {
    char note[80];
    std::snprintf(note, sizeof note, "%d bytes in the settle window: late answer to the last frame",
                  total);
    trace_frame("DROP", dropped, std::min<int>(total, sizeof dropped), note);
  }
  return !framing().noise && session().dropped_frame.got == 0;
}

bool previous_reply_doubtful() {
  return session().previous_reply_doubtful;
}

int previous_reply_tail(uint8_t* tail, int tail_size) {
  const int n = std::min(
      {session().previous_tail_bytes, tail_size, static_cast<int>(session().previous_tail.size())});
  if (n > 0) std::memcpy(tail, session().previous_tail.data(), static_cast<std::size_t>(n));
  return session().previous_tail_bytes;
}

bool reply_may_be_copy() {
  return session().reply_may_be_copy;
}

namespace {

// A terminal whose replies name no request may still send the answer to any read request of
// the operation that has none yet, and it would read as any block's. Before a reply in
// question is read again, each of them has had as long as a reply can come late and the line
// has then been quiet; what comes meanwhile is dropped. False when the operator stopped.
bool wait_out_unanswered(int32_t start_time) {
  platform::Host& h = platform::host();
  const int64_t since = reply_checked_by_echo() ? -1 : other_block_owed_since(h.mono_ms());
  if (since < 0) return true;
  const int64_t until = since + kLateReplyLimitMs;
  if (platform::trace_enabled()) {
    char note[96];
    std::snprintf(note, sizeof note,
                  "answers to other blocks may still come: the line let go quiet for %lld ms",
                  static_cast<long long>(until - h.mono_ms()));
    platform::trace_note(note);
  }
  const bool clock = on_transfer_screen();
  uint8_t dropped[64];
  int total = 0;
  for (;;) {
    total += discard_received(dropped, sizeof dropped, total);
    const int64_t now = h.mono_ms();
    const int64_t end = std::max(until, Line::in_force().last_rx_ms() + kQuietMs);
    if (now >= end || Line::in_force().hung_up()) break;
    TransferObserver& front_end = FrontEnd::current();
    if (clock) front_end.tick(start_time);
    if (front_end.poll_request(start_time) == OperatorRequest::kStop) return false;
    h.wait(clock ? std::min(end, now + kClockRefreshMs) : end,
           front_end.request_wakes() | platform::kWakeSerial);
  }
  if (total > 0) {
    char note[64];
    std::snprintf(note, sizeof note, "%d bytes while answers were owed", total);
    trace_frame("DROP", dropped, std::min<int>(total, sizeof dropped), note);
  }
  return true;
}

}  // namespace

bool reply_in_question(bool pending, int32_t start_time) {
  session().copy_pending = pending;
  if (pending && !wait_out_unanswered(start_time)) return false;
  // Late answers may still come, or the terminal takes its time to answer: the line is let go
  // quiet for longer than it takes to begin a reply before the reply in question is read
  // again.
  // So is one that equals a reply taken before: only a quiet line tells it from another
  // block's answer still on its way.
  if (pending && (answers_owed_late() || !answers_promptly() || session().copy_seen_before))
    line_quiet_after_reply();
  return true;
}

bool line_quiet_after_reply(uint8_t* tail, int tail_size, int* tail_bytes) {
  uint8_t dropped[64];
  const bool watching = session().watching_reply_tail;
  session().watching_reply_tail = true;
  platform::Host& h = platform::host();
  const int64_t now = h.mono_ms();
  // Before a reply in question is read again, quiet for longer than the terminal takes to
  // begin a reply: nothing it was asked before is still to come.
  const int64_t quiet_ms =
      session().copy_pending
          ? std::max(kQuietMs, framing().reply_latest_ms + framing().reply_latest_ms / 4 + kQuietMs)
          : reply_tail_quiet_ms();
  // The quiet counts from the reply's last byte, so it may be over already: the line is
  // then looked at once all the same, for what came meanwhile.
  if (now >= Line::in_force().last_rx_ms() + quiet_ms) h.wait(now, platform::kWakeSerial);
  const int total =
      drain_line(now, now + kSettleLimitMs + quiet_ms, dropped, sizeof dropped, 0, quiet_ms);
  if (total > 0) {
    char note[64];
    std::snprintf(note, sizeof note, "%d bytes after the reply", total);
    trace_frame("DROP", dropped, std::min<int>(total, sizeof dropped), note);
  }
  if (tail != nullptr) std::memcpy(tail, dropped, std::min<std::size_t>(tail_size, sizeof dropped));
  if (tail_bytes != nullptr) *tail_bytes = total;
  const bool quiet = !(watching && session().reply_tail_stray);
  session().reply_tail_stray = false;
  session().watching_reply_tail = false;
  session().tail_bytes = 0;
  session().quiet_before = true;
  return quiet;
}
