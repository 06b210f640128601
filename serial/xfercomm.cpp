// Message framing on the serial line: frames with a length and an XOR checksum, the
// acknowledgement cycle of writes, replies of known length, and time-outs in whole seconds
// of the calendar clock. Every wait sleeps in the host until a byte, a key or the deadline.
#include "serial/xfercomm.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/attributes.h"
#include "console/keys.h"
#include "console/misc.h"
#include "console/text_numbers.h"
#include "console/xferfunc_screen.h"
#include "console/zarnxu_frame.h"
#include "platform/host.h"
#include "platform/serial_tty.h"
#include "serial/xferfunc_uart.h"
#include "state/exchange_modes.h"
#include "state/program_state.h"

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

uint8_t tx_buffer[kBufSize];
int16_t tx_wtp = 0;   // write index
int16_t tx_wtt = 0;   // read index
int16_t tx_hmib = 0;  // bytes in the ring
uint8_t tx_hold_buffer[kBufSize];
int16_t tx_hold_ptr = 0;
int16_t nak_count = 0;
uint8_t rx_hold_buffer[kBufSize];

// The read requests of the running transfer (since comms_var_init), oldest first, so that a
// reply to one of them that comes after its time-out is known for what it is.
constexpr int kRequestHistory = 4096;  // more than the blocks of the largest transfer
constexpr int kMaxRequestHeader = 10;
struct RequestHeader {
  uint8_t length;
  std::array<uint8_t, kMaxRequestHeader> bytes;
  int owed;  // its time-outs: answers to it that may still be on their way
};
std::array<RequestHeader, kRequestHistory> g_requests;
int g_requests_held = 0;
int g_requests_next = 0;         // where the next one goes (the ring overwrites the oldest)
RequestHeader g_current_read{};  // the request awaiting its reply; length 0 when none
int g_owed_requests = 0;         // earlier requests whose answer may still come

// What this operation's read replies carry in their header, learned from the replies: the
// request's own header, the request's with page byte 0, or the command byte and zeros.
constexpr unsigned kFormEcho = 1;
constexpr unsigned kFormPageZero = 2;
constexpr unsigned kFormZeros = 4;
constexpr int kPageByte = 7;
// The forms every reply taken so far has shown; -1 before the first, 0 when the first two
// replies to a request showed none of them (or not their own length): the header and the
// length field then tell nothing, and the checksum and the frame's length by count decide.
int g_reply_forms = -1;
// The header of the last reply refused for naming another block than the current request's;
// length 0 when none. The same header twice running for one request is the terminal's own.
RequestHeader g_refused_header{};
// The first reply of the operation named no request in a form above, or came with a length
// field not its own, and was refused: a misframed reply (a late answer running into the
// block, say) is not a way of the terminal's, but the same again for the request is.
bool g_first_reply_refused = false;
// The acknowledgement of the last write frame may not have been its own: a transmission
// went unanswered in time, something other than ACK or NAK came, or stale bytes were on
// the line before it went out.
bool g_write_in_doubt = false;
int g_last_dropped = 0;  // bytes prepare_line discarded before the frame sent last

bool g_unsettled = false;      // the last exchange failed or was cut short
bool g_timed_out = false;      // a wait of the exchange now running timed out
int64_t g_guard_until_ms = 0;  // bytes arriving before this belong to an earlier exchange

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
// since the reply was awaited from `asked_ms` on: a long rest is slept through until it can
// have arrived (less its last bytes), then taken at once. A line that has brought more
// than 19200 baud can carry in that time (a pseudo-terminal) is not slept on.
void await_reply_bytes(const Deadline& d, unsigned wake_on, int due, int got, int64_t asked_ms,
                       const Now& clocks) {
  const int64_t now = clocks.ms;
  const int64_t line_could = (now - asked_ms + 1) * kLineBaud / (kBitsPerByte * 1000);
  if (due <= kSleepThroughBytes || got > line_could + kTailBytes) {
    sleep_until(d, wake_on, false, platform::kNoDeadline, clocks);
    return;
  }
  const int64_t line_ms = (due - kTailBytes) * kBitsPerByte * 1000 / kLineBaud;
  sleep_until(d, (wake_on & platform::kWakeKey) | platform::kWakeDeferSerial, false, now + line_ms,
              clocks);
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
  g_unsettled = true;
  if (timed_out) g_timed_out = true;
}

void exchange_succeeded() {
  if (g_timed_out) g_guard_until_ms = platform::host().mono_ms() + kGuardMs;
  g_timed_out = false;
  g_unsettled = false;
}

// Takes every byte the driver holds; returns how many.
int discard_received(uint8_t* keep, int keep_size, int kept) {
  int n = 0;
  while (b_bytes_avail() != 0) {
    const auto b = static_cast<uint8_t>(b_com_in());
    if (kept + n < keep_size) keep[kept + n] = b;
    ++n;
  }
  return n;
}

// Discards what the line brings until `end_ms` has passed and the line has then been quiet
// (a reply still coming in is let finish), or until `limit_ms`, or a hang-up, which brings
// nothing more. `total` bytes were dropped before; the first ones are kept in `dropped` for
// the trace. Returns the new total.
int drain_line(int64_t end_ms, int64_t limit_ms, uint8_t* dropped, int keep_size, int total) {
  platform::Host& h = platform::host();
  for (;;) {
    total += discard_received(dropped, keep_size, total);
    const int64_t now = h.mono_ms();
    const int64_t until = std::max(end_ms, serial::com_last_rx_ms() + kQuietMs);
    if (now >= until || now >= limit_ms || serial::com_hung_up()) return total;
    h.wait(std::min(until, limit_ms), platform::kWakeSerial);
  }
}

// Before a frame goes out: nothing received so far can be its reply. After a failed
// exchange, or within the guard time of one that needed a time-out, the line is drained
// until it has been quiet.
void prepare_line() {
  uint8_t dropped[64];
  int total = discard_received(dropped, sizeof dropped, 0);
  platform::Host& h = platform::host();
  if (total > 0 || g_unsettled || h.mono_ms() < g_guard_until_ms) {
    const int64_t limit = std::max(h.mono_ms(), g_guard_until_ms) + kSettleLimitMs;
    total = drain_line(g_guard_until_ms, limit, dropped, sizeof dropped, total);
  }
  g_unsettled = false;
  g_last_dropped = total;
  if (total > 0) {
    char note[64];
    std::snprintf(note, sizeof note, "%d stale bytes discarded before sending", total);
    trace_frame("DROP", dropped, std::min<int>(total, sizeof dropped), note);
  }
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
  if (naming == 0 || (owed && g_owed_requests == 0)) return nullptr;
  for (int i = 0; i < g_requests_held; ++i) {
    RequestHeader& r = g_requests[i];
    if (owed && r.owed <= 0) continue;
    if (same_header(r, g_current_read.bytes.data(), g_current_read.length)) continue;
    if ((forms_answering(r, header, length) & naming) != 0) return &r;
  }
  return nullptr;
}

enum class Verdict { kTake, kPassOver, kWrongLength, kWrongHeader };

// A memory reply whose checksum is right, judged by what the terminal's replies have shown
// in this operation. Only a terminal whose replies name their request is held to it: a
// reply to an earlier request is passed over, a reply must carry its own length, and one
// that names another block (a request damaged on its way, or a reply in its header) is
// refused, so the request goes again.
Verdict judge_memory_reply(const uint8_t* header, int length, bool length_right) {
  const unsigned now = forms_answering(g_current_read, header, length);
  if (g_reply_forms < 0) {
    if (length_right && now != 0) {
      g_reply_forms = static_cast<int>(now);
      return Verdict::kTake;
    }
    if (!g_first_reply_refused) {
      g_first_reply_refused = true;
      return length_right ? Verdict::kWrongHeader : Verdict::kWrongLength;
    }
    g_reply_forms = 0;
    if (platform::trace_enabled())
      platform::trace_note("reply header not the request's: checksum and count decide");
    return Verdict::kTake;
  }
  if (g_reply_forms == 0) return Verdict::kTake;
  if (!length_right) return Verdict::kWrongLength;
  const auto forms = static_cast<unsigned>(g_reply_forms);
  // A late answer to an earlier request is taken for it first: a header of page 0 may also
  // be the current request's in a terminal that answers every page as page 0.
  if (RequestHeader* late = earlier_request_answered(header, length, forms, true)) {
    if (--late->owed == 0) --g_owed_requests;
    return Verdict::kPassOver;
  }
  if ((now & forms) != 0) {
    g_reply_forms = static_cast<int>(now & forms);
    return Verdict::kTake;
  }
  if (earlier_request_answered(header, length, forms, false) != nullptr) return Verdict::kPassOver;
  // The same header again for the same request is no damage: the terminal's headers follow
  // a rule of their own, and from now on the checksum and the count decide.
  if (same_header(g_refused_header, header, length)) {
    g_reply_forms = 0;
    return Verdict::kTake;
  }
  g_refused_header.length = static_cast<uint8_t>(length);
  std::memcpy(g_refused_header.bytes.data(), header, static_cast<std::size_t>(length));
  return Verdict::kWrongHeader;
}

// The current request, if any, joins the earlier ones: it is not the one awaited any more.
void end_read_request() {
  if (g_current_read.length == 0) return;
  if (g_requests_held == kRequestHistory && g_requests[g_requests_next].owed > 0) --g_owed_requests;
  if (g_current_read.owed > 0) ++g_owed_requests;
  g_requests[g_requests_next] = g_current_read;
  g_requests_next = (g_requests_next + 1) % kRequestHistory;
  g_requests_held = std::min(g_requests_held + 1, kRequestHistory);
  g_current_read.length = 0;
}

// The header of the read request just sent becomes the current one; the one before it, if
// it asked for something else, joins the earlier requests of the transfer.
void note_read_request(const uint8_t* header, int16_t length) {
  if (length <= 0 || length > kMaxRequestHeader) {
    g_current_read.length = 0;
    return;
  }
  if (!same_header(g_current_read, header, length)) {
    end_read_request();
    g_current_read.owed = 0;
    g_refused_header.length = 0;
    g_first_reply_refused = false;
  }
  g_current_read.length = static_cast<uint8_t>(length);
  std::memcpy(g_current_read.bytes.data(), header, static_cast<std::size_t>(length));
}

void forget_read_requests() {
  g_requests_held = 0;
  g_requests_next = 0;
  g_current_read.length = 0;
  g_owed_requests = 0;
  g_reply_forms = -1;
  g_refused_header.length = 0;
  g_first_reply_refused = false;
}

// A wait for the current request's reply ran out: its answer may still come.
void note_reply_owed() {
  if (g_current_read.length != 0) ++g_current_read.owed;
}

// ---- Transmit ----

void put_to_tx(uint8_t b) {
  tx_buffer[tx_wtp] = b;
  tx_wtp = static_cast<int16_t>((tx_wtp + 1) % kBufSize);
  ++tx_hmib;
}

uint8_t get_from_tx() {
  const uint8_t b = tx_buffer[tx_wtt];
  tx_wtt = static_cast<int16_t>((tx_wtt + 1) % kBufSize);
  --tx_hmib;
  return b;
}

// Builds the frame in tx_buffer; false when it does not fit (nothing is put in).
bool build_frame(const uint8_t* data, int16_t data_length, const uint8_t* header,
                 int16_t header_length) {
  if (data_length < 0 || header_length < 0 || (data_length > 0 && data == nullptr) ||
      (header_length > 0 && header == nullptr))
    return false;
  const int total = header_length + data_length + 4;
  if (total > kBufSize - tx_hmib) return false;
  bytes_to_xmit = static_cast<int16_t>(total);
  const int len = header_length + data_length + 1;
  uint8_t sum = 0;
  put_to_tx(kSoh);
  put_to_tx(static_cast<uint8_t>(len & 0xFF));
  put_to_tx(static_cast<uint8_t>((len >> 8) & 0xFF));
  for (int i = 0; i < header_length; ++i) {
    put_to_tx(header[i]);
    sum ^= header[i];
  }
  for (int i = 0; i < data_length; ++i) {
    put_to_tx(data[i]);
    sum ^= data[i];
  }
  put_to_tx(sum);
  return true;
}

void get_next_msg() {
  const int n = std::min<int>(bytes_to_xmit, kBufSize);
  for (int i = 0; i < n; ++i) tx_hold_buffer[i] = get_from_tx();
  tx_wtp = tx_wtt = tx_hmib = 0;
}

void send_tx_hold_buffer(const char* what) {
  prepare_line();
  trace_frame("TX", tx_hold_buffer, bytes_to_xmit, what);
  platform::Host& h = platform::host();
  int64_t progress_ms = -1;  // the clock is read only once the ring refuses a byte
  bool progressed = false;   // bytes were queued since the clock was read
  tx_hold_ptr = 0;
  while (tx_hold_ptr < bytes_to_xmit) {
    if (b_com_out(tx_hold_buffer[tx_hold_ptr]) == 0) {
      ++tx_hold_ptr;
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
  serial::com_send_queued();
}

// The acknowledgement cycle of a write: up to three transmissions.
int16_t pms_service_tx(int32_t start_time) {
  get_next_msg();
  end_read_request();
  nak_count = 0;
  g_write_in_doubt = false;
  int16_t last = kLinkTimeout;
  for (int i = 0; i < kTransmissions; ++i) {
    send_tx_hold_buffer(i == 0 ? "write" : "write, sent again");
    if (g_last_dropped > 0) g_write_in_doubt = true;
    uint8_t b = 0;
    const int16_t r = receive_char(start_time, &b);
    if (r == 1) {
      if (b == kAck) {
        trace_frame("RX", &b, 1, "ACK");
        exchange_succeeded();
        return kLinkAccepted;
      }
      trace_frame("RX", &b, 1, b == kNak ? "NAK" : "not ACK: counted as NAK");
      if (b != kNak) g_write_in_doubt = true;  // the start of some other reply
      exchange_failed(false);
      if (++nak_count >= kTransmissions) return kLinkRejected;
      last = kLinkRejected;
      continue;
    }
    if (r == kLinkStopped) {
      exchange_failed(false);
      return kLinkStopped;
    }
    if (platform::trace_enabled()) platform::trace_note("RX time-out waiting for ACK");
    exchange_failed(true);
    g_write_in_doubt = true;
    last = kLinkTimeout;
    if (serial::com_hung_up()) break;  // no answer can come: sending again is pointless
  }
  return last;
}

// One byte by `deadline`; a pause and resume gives the wait its full time again.
int16_t wait_for_byte(int32_t start_time, uint8_t* byte, Deadline& deadline) {
  const bool clock = on_transfer_screen();
  while (b_bytes_avail() == 0) {
    if (clock) operator_control.time_elapsed(start_time);
    const int16_t r = operator_control.check_stop_pause(start_time);
    if (r == kStopRequested) return kLinkStopped;
    if (r == kPausedAndResumed) deadline = deadline_in(kReplySeconds);
    // A line that hung up has nothing more to give: the wait ends now, not at the deadline.
    const Now now;
    if (expired(deadline, now) || serial::com_hung_up()) return kLinkTimeout;
    sleep_until(deadline, platform::kWakeKey | platform::kWakeSerial, clock, platform::kNoDeadline,
                now);
  }
  *byte = static_cast<uint8_t>(b_com_in());
  return 1;
}

// Row 25 from column 2 up to the gap before the screen identifier. A reason too long for it
// keeps its start ("No such device: ") and the end of the device path, which is the part
// that tells one adapter from another.
void show_port_failure(const char* why) {
  constexpr int kWidth = 71;
  char line[kWidth + 1];
  const int n = static_cast<int>(std::strlen(why));
  if (n <= kWidth) {
    std::snprintf(line, sizeof line, "%s", why);
  } else {
    const char* sep = std::strstr(why, ": ");
    int head = sep != nullptr ? static_cast<int>(sep - why) + 2 : 0;
    if (head > kWidth / 2) head = 0;
    const int tail = kWidth - head - 3;
    std::snprintf(line, sizeof line, "%.*s...%s", head, why, why + (n - tail));
  }
  dxprint(line, 25, 2, kAttrNormal);
}

}  // namespace

int16_t check_com_port(const char* port_text) {
  const int n = port_text != nullptr ? std::atoi(port_text) : 0;
  if (n < 1 || n > 4) {
    error(2, kTextBadPort);
    locate_cursor(11, 12);
    cursor_on();
    return 0;
  }
  if (pms_comms_init(static_cast<int16_t>(n), kLineControl8N2) != 0) {
    const char* why =
        n <= 2 ? serial::com_open_failure() : "COM3 and COM4 are not available: use COM1 or COM2";
    if (why[0] != '\0') show_port_failure(why);
    port_failure_report(kTextPortFailed);
    if (why[0] != '\0') clear_window(25, 1, 25, 73);
    return 0;
  }
  return 1;
}

void link_failed(int16_t text_number) {
  const bool hung_up = serial::com_hung_up();
  if (hung_up) show_port_failure(serial::com_open_failure());
  error(2, text_number);
  if (hung_up) clear_window(25, 1, 25, 73);
}

int16_t pms_comms_init(int16_t port_number, int16_t line_control) {
  if (port_number < 1 || port_number > 2) return 2;
  const auto port = static_cast<int16_t>(port_number - 1);
  com_init(port, line_control);
  if (com_check(port, line_control) == 1) return 1;
  comms_var_init();
  // The terminal at the far end may still answer what the last operation asked: the guard
  // of an exchange that failed or needed a time-out outlives opening the same line again.
  static int16_t last_port = -1;
  if (port != last_port) comms_forget_line();
  last_port = port;
  g_timed_out = false;
  return 0;
}

void comms_forget_line() {
  g_unsettled = false;
  g_timed_out = false;
  g_guard_until_ms = 0;
}

void comms_var_init() {
  forget_read_requests();
  g_write_in_doubt = false;
  tx_wtp = tx_wtt = tx_hmib = 0;
  tx_hold_ptr = 0;
  std::memset(tx_hold_buffer, 0, sizeof tx_hold_buffer);
}

int16_t pms_comms_tx(const uint8_t* data, int16_t data_length, const uint8_t* header,
                     int16_t header_length, int32_t start_time, int16_t exchange_kind) {
  const int16_t check = operator_control.check_stop_pause(start_time);
  if (check == kStopRequested) return kLinkStopped;
  if (!build_frame(data, data_length, header, header_length)) return -1;
  if (exchange_kind == 2 || exchange_kind == 6) {
    get_next_msg();
    note_read_request(header, header_length);
    send_tx_hold_buffer("read request");
    return check;
  }
  return pms_service_tx(start_time);
}

int16_t send_read_mem_size_cmd(const uint8_t* header, int16_t header_length,
                               int32_t /*start_time*/) {
  if (!build_frame(nullptr, 0, header, header_length)) return -1;
  get_next_msg();
  end_read_request();
  send_tx_hold_buffer("query");
  return 0;
}

int16_t receive_char(int32_t start_time, uint8_t* byte) {
  Deadline deadline =
      deadline_in(operation == kExchangeVersion ? kVersionFirstByteSeconds : kReplySeconds);
  return wait_for_byte(start_time, byte, deadline);
}

int16_t pms_comms_rx(uint8_t* data, int16_t* expected_length, int16_t header_length,
                     int32_t start_time, int16_t data_capacity) {
  const int h = header_length;
  const int capacity = data_capacity > 0 ? data_capacity : *expected_length;
  if (*expected_length < 0 || h < 0 || *expected_length > capacity ||
      *expected_length + h + 4 > kBufSize)
    return kLinkRejected;
  if (operation == kExchangeQuery) gv_tovik_test = 0;
  const int64_t asked_ms = platform::host().mono_ms();
  // A late reply to an earlier request is passed over; the current one still has the time
  // that was left when it began.
  Deadline first_deadline =
      deadline_in(operation == kExchangeVersion ? kVersionFirstByteSeconds : kReplySeconds);

  for (;;) {
    int n = *expected_length;
    int length = n + h + 4;
    uint8_t sum = 0;
    uint8_t first = 0;
    const int16_t r = wait_for_byte(start_time, &first, first_deadline);
    if (r == kLinkTimeout) {
      if (platform::trace_enabled()) platform::trace_note("RX time-out: no reply");
      note_reply_owed();
      exchange_failed(true);
      return kLinkTimeout;
    }
    if (r == kLinkStopped) {
      exchange_failed(false);
      return kLinkStopped;
    }
    rx_hold_buffer[0] = first;
    if (first == kNak) {
      trace_frame("RX", &first, 1, "NAK");
      exchange_failed(false);
      return kLinkRejected;
    }

    Deadline deadline = deadline_in(kReplySeconds);
    const unsigned wake_on = operation == kExchangeQuery
                                 ? (platform::kWakeKey | platform::kWakeSerial)
                                 : platform::kWakeSerial;
    for (int pos = 1; pos < length;) {
      if (b_bytes_avail() == 0) {
        const Now now;
        if (expired(deadline, now) || serial::com_hung_up()) {
          trace_frame("RX", rx_hold_buffer, pos, "time-out inside the reply");
          note_reply_owed();
          exchange_failed(true);
          return kLinkTimeout;
        }
        if (operation == kExchangeQuery) {
          const int16_t c = operator_control.check_stop_pause(start_time);
          if (c == kStopRequested) {
            exchange_failed(false);
            return kLinkStopped;
          }
          if (c == kPausedAndResumed) {
            deadline = deadline_in(kReplySeconds);
            continue;  // the clocks read above are from before the pause
          }
        }
        await_reply_bytes(deadline, wake_on, length - pos, pos, asked_ms, now);
        continue;
      }
      // Up to the checksum the reply is taken as it has come.
      if (pos < length - 1) {
        const int got = b_com_take(rx_hold_buffer + pos, length - 1 - pos);
        const int from = std::max(pos, 3);
        sum ^= xor_of(rx_hold_buffer + from, pos + got - from);
        pos += got;
        continue;
      }
      const auto b = static_cast<uint8_t>(b_com_in());
      rx_hold_buffer[pos] = b;
      if (pos == length - 1 && operation == kExchangeQuery && b != sum) {
        // Not the checksum of the short form: the longer Tovik reply, four bytes more.
        if (n + 4 > capacity || length + 4 > kBufSize) {
          trace_frame("RX", rx_hold_buffer, pos + 1, "longer than the reply buffer: rejected");
          exchange_failed(false);
          return kLinkRejected;
        }
        length += 4;
        n += 4;
        *expected_length = static_cast<int16_t>(n);
        gv_tovik_test = 1;
      }
      if (pos >= 3 && pos != length - 1) sum ^= b;
      ++pos;
    }

    if (rx_hold_buffer[length - 1] != sum) {
      trace_frame("RX", rx_hold_buffer, length, "checksum wrong: rejected");
      exchange_failed(false);
      return kLinkRejected;
    }
    // The one-byte checksum lets one in 256 misframed replies through (the late answer to a
    // query followed by the start of a block, say); a memory reply from a terminal that
    // gives its own length must carry it.
    if (g_current_read.length == h) {
      const bool length_right = rx_hold_buffer[1] == ((length - 3) & 0xFF) &&
                                rx_hold_buffer[2] == (((length - 3) >> 8) & 0xFF);
      const Verdict v = judge_memory_reply(rx_hold_buffer + 3, h, length_right);
      if (v == Verdict::kWrongLength || v == Verdict::kWrongHeader) {
        trace_frame("RX", rx_hold_buffer, length,
                    v == Verdict::kWrongLength ? "length field wrong: rejected"
                                               : "names another block than the request: rejected");
        exchange_failed(false);
        return kLinkRejected;
      }
      if (v == Verdict::kPassOver) {
        // Its data belongs to another block: neither taken nor counted against the request.
        trace_frame("RX", rx_hold_buffer, length, "answers an earlier request: passed over");
        continue;
      }
    }
    std::memcpy(data, rx_hold_buffer + 3 + h, static_cast<std::size_t>(n));
    trace_frame("RX", rx_hold_buffer, length,
                gv_tovik_test == 1 && operation == kExchangeQuery ? "accepted (longer Tovik form)"
                                                                  : "accepted");
    exchange_succeeded();
    // A parameter reply may be the longer form after all, its tail still on the way.
    if (operation == kExchangeQuery) g_unsettled = true;
    return kLinkAccepted;
  }
}

bool write_in_doubt() {
  return g_write_in_doubt;
}

bool settle_line(int64_t window_ms) {
  uint8_t dropped[64];
  const int64_t settle_end = platform::host().mono_ms() + window_ms;
  const int total = drain_line(settle_end, settle_end + kSettleLimitMs, dropped, sizeof dropped, 0);
  if (total > 0) {
    char note[80];
    std::snprintf(note, sizeof note, "%d bytes in the settle window: late answer to the last frame",
                  total);
    trace_frame("DROP", dropped, std::min<int>(total, sizeof dropped), note);
  }
  return total == 0;
}
