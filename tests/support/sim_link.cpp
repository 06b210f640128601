/*
 * Plays the far end of a serial line in memory, on the host's virtual clock. Written bytes are
 * recorded, cut into frames and passed to the attached terminal; reads take due scripted bytes
 * first, then the terminal's output. open_again() must succeed before data can move, and a hang-up
 * turns into a read error only once no due bytes are left.
 */
#include "support/sim_link.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "line/framing.h"
#include "line/uart_ring.h"
#include "platform/host.h"

namespace testing_support {
namespace {
int64_t now_ms() {
  return platform::host().mono_ms();
}
}  // namespace

SimLink::SimLink() = default;

SimLink::SimLink(zsim::PosTerminal& terminal) : terminal_(&terminal) {}

SimLink::~SimLink() = default;

void SimLink::connect(zsim::PosTerminal* terminal) {
  terminal_ = terminal;
}

bool SimLink::open_again(int16_t port, char* why, std::size_t why_size) {
  if (!present) {
    if (missing_path != nullptr)
      std::snprintf(why, why_size, "No such device: %s", missing_path);
    else
      std::snprintf(why, why_size, "No such device: simulated COM%d", port + 1);
    return false;
  }
  ++opens_;
  open_ = true;
  hung_up_ = false;
  // Half a frame from before the drop would otherwise swallow the start of the next one.
  partial_.clear();
  // The terminal keeps a hang-up state of its own; left set, the next empty read would close the
  // line again.
  if (terminal_ != nullptr && terminal_->hung_up()) terminal_->reconnect();
  return true;
}

bool SimLink::reprogram() {
  if (!open_ || hung_up_ || (terminal_ != nullptr && terminal_->hung_up())) return false;
  ++reprograms_;
  // What has arrived by now is thrown away, as a flushed tty drops it.
  const int64_t now = now_ms();
  while (!script_.empty() && script_.front().at_ms <= now) script_.pop_front();
  if (terminal_ != nullptr) {
    uint8_t drop[256];
    // One call yields at most 256 bytes, so this repeats until nothing more is due.
    while (terminal_->transmit(drop, sizeof drop, now) > 0) {
    }
  }
  partial_.clear();
  return true;
}

void SimLink::reply_at(int64_t at_ms, const std::vector<uint8_t>& bytes) {
  int64_t at = at_ms;
  // Keeps script_ in time order, which reading from its front relies on: bytes asked for at 100
  // behind one due at 150 also become due at 150.
  if (!script_.empty()) at = std::max(at, script_.back().at_ms);
  for (uint8_t b : bytes) script_.push_back(Scripted{at, b});
}

void SimLink::reply_after(int64_t delay_ms, const std::vector<uint8_t>& bytes) {
  reply_at(now_ms() + delay_ms, bytes);
}

void SimLink::hang_up() {
  hung_up_ = true;
}

long SimLink::read_some(uint8_t* buf, std::size_t max, short /*revents*/) {
  if (!open_) return -1;
  const int64_t now = now_ms();
  std::size_t n = 0;
  while (n < max && !script_.empty() && script_.front().at_ms <= now) {
    buf[n++] = script_.front().byte;
    script_.pop_front();
  }
  if (terminal_ != nullptr && n < max) n += terminal_->transmit(buf + n, max - n, now);
  if (n > 0) return static_cast<long>(n);
  // Tested after the data, so bytes already due still arrive before the drop is reported. Closing
  // here makes later reads and writes fail until open_again().
  if (hung_up_ || (terminal_ != nullptr && terminal_->hung_up())) {
    open_ = false;
    return -1;
  }
  return 0;
}

long SimLink::write_some(const uint8_t* buf, std::size_t n) {
  if (!open_) return -1;
  if (!accept_writes) return 0;
  for (std::size_t i = 0; i < n; ++i) {
    sent.push_back(buf[i]);
    cut_frames(buf[i]);
  }
  if (terminal_ != nullptr) terminal_->receive(buf, n, now_ms());
  return static_cast<long>(n);
}

void SimLink::cut_frames(uint8_t b) {
  if (partial_.empty() && b != 0x01) return;  // not a frame: the terminal would drop it
  partial_.push_back(b);
  if (partial_.size() < 3) return;
  // The length is low byte first and counts what follows these three bytes, checksum included: 01
  // 05 00 is complete at 3 + 5 = 8 bytes.
  const std::size_t len = partial_[1] | (static_cast<std::size_t>(partial_[2]) << 8);
  if (partial_.size() < 3 + len) return;
  frames.push_back(partial_);
  // The callback gets a copy and runs with partial_ already empty, so it can use the link without
  // disturbing the frame it is reading.
  const std::vector<uint8_t> frame = partial_;
  partial_.clear();
  if (on_frame) on_frame(frame);
}

long SimLink::output_pending() const {
  if (!open_ || terminal_ == nullptr) return 0;
  constexpr int64_t kByteNs =
      zsim::PosTerminal::kBitsPerByte * 1'000'000'000 / zsim::PosTerminal::kBaud;
  const int64_t until_ns = terminal_->receiving_until_ns();
  const int64_t now_ns = now_ms() * 1'000'000;
  if (until_ns <= now_ns) return 0;  // also an unpaced line, which has no arrival clock
  // Rounds up, so a byte still partly on the line counts as pending: 1.5 byte times left give 2.
  return static_cast<long>((until_ns - now_ns + kByteNs - 1) / kByteNs);
}

int64_t SimLink::next_due_ms() const {
  if (!open_) return platform::kNoDeadline;
  int64_t due = platform::kNoDeadline;
  if (!script_.empty()) due = script_.front().at_ms;
  if (terminal_ != nullptr) due = std::min(due, terminal_->next_output_ms());
  // A hang-up is reported at once, as poll() reports it whatever was asked for.
  if (hung_up_ || (terminal_ != nullptr && terminal_->hung_up())) due = std::min(due, now_ms());
  return due;
}

std::vector<uint8_t> frame_of(const std::vector<uint8_t>& header,
                              const std::vector<uint8_t>& data) {
  std::vector<uint8_t> f;
  // The 1 is the checksum: 2 header and 3 data bytes give 6, sent as 06 00, in a frame of 9 bytes.
  // The sum must fit in 16 bits.
  const std::size_t len = header.size() + data.size() + 1;
  f.push_back(0x01);
  f.push_back(static_cast<uint8_t>(len & 0xFF));
  f.push_back(static_cast<uint8_t>(len >> 8));
  uint8_t x = 0;
  for (uint8_t b : header) {
    f.push_back(b);
    x ^= b;
  }
  for (uint8_t b : data) {
    f.push_back(b);
    x ^= b;
  }
  f.push_back(x);
  return f;
}

void reset_serial_state() {
  Line* line = Line::in_force_if_any();
  if (line == nullptr) return;
  line->close();
  // Clearing byte by byte requires the ring types to stay plain data, with no members that own
  // anything.
  std::memset(&line->tx(), 0, sizeof line->tx());
  std::memset(&line->rx(), 0, sizeof line->rx());
  comms_var_init();
  comms_forget_line();
}

}  // namespace testing_support
