// The line's device and its rings. The rings are the program's side of the line; the host's
// waits move bytes between them and the device (the line in force is serviced on every
// wait), so nothing here ever blocks and the foreground only queues and dequeues.
#include "line/line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/serial_devices.h"

Line* Line::in_force_ = nullptr;

namespace {

constexpr std::size_t kPathMax = 4096;  // PATH_MAX: a device path is never cut

void clear_ring(com_ring& r) {
  std::memset(&r, 0, sizeof r);
}

// At exit the line in force lets its device go, so the tty gets its own settings back.
void close_line_in_force() {
  if (Line* line = Line::in_force_if_any(); line != nullptr) line->close();
}

}  // namespace

Line::Line() : framing_(make_framing_state()) {}

Line::Line(platform::SerialLine& device) : given_(&device), framing_(make_framing_state()) {}

Line::Line(platform::SerialLine& device, int16_t port, const char* path)
    : given_(&device),
      device_(&device),
      port_(static_cast<int16_t>(port & 1)),
      path_(path != nullptr ? path : ""),
      framing_(make_framing_state()) {
  chosen_[port_ & 1] = path_;
}

Line::~Line() {
  close();
  if (platform::attached_serial() == this) platform::attach_serial(nullptr);
  if (in_force_ == this) in_force_ = nullptr;
}

Line::InForce::InForce(Line& line) : previous_(in_force_) {
  in_force_ = &line;
  platform::attach_serial(&line);
}

Line::InForce::~InForce() {
  in_force_ = previous_;
  platform::attach_serial(previous_);
}

platform::SerialLine* Line::open_device(int16_t port, const char* path) {
  char why[kPathMax + 64] = "";
  platform::SerialLine* device = nullptr;
  if (given_ != nullptr)
    device = given_->open_again(port, why, sizeof why) ? given_ : nullptr;
  else
    device = platform::open_serial_tty(path, why, sizeof why);
  failure_ = why;
  if (device == nullptr && failure_.empty()) failure_ = std::string("Cannot open: ") + path;
  return device;
}

int16_t Line::open(int16_t port) {
  platform::add_exit_hook(close_line_in_force);
  const auto wanted = static_cast<int16_t>(port & 1);
  const std::string path = device_path(wanted);
  // The line stays open from one operation to the next: closing it would drop DTR and RTS
  // (HUPCL) and let the lock go. It is set up again instead, and what it still holds from
  // earlier is thrown away.
  const bool same_line = device_ != nullptr && wanted == port_ && path == path_;
  if (!same_line || !device_->reprogram()) {
    close();
    port_ = wanted;
    path_ = path;
    device_ = open_device(port_, path_.c_str());
  }
  clear_ring(tx_);
  clear_ring(rx_);
  last_rx_ms_ = 0;
  hung_up_ = false;
  if (device_ == nullptr) return 1;
  failure_.clear();
  if (device_->settings_ok()) return 0;
  failure_ = "Line settings not accepted: " + path_;
  close();
  return 1;
}

void Line::close() {
  if (device_ == nullptr) return;
  platform::SerialLine* device = device_;
  device_ = nullptr;
  device->close();
}

const char* Line::device_path(int16_t port) const {
  const std::string& chosen = chosen_[port & 1];
  if (!chosen.empty()) return chosen.c_str();
  return platform::default_com_device(port & 1);
}

bool Line::choose_device(int16_t port, const char* path) {
  if (path == nullptr) path = "";
  if (std::strlen(path) >= platform::kDevicePathMax) return false;
  chosen_[port & 1] = path;
  return true;
}

bool Line::output_pending() const {
  return tx_.count > 0 || (device_ != nullptr && device_->output_pending() > 0);
}

int Line::fd() const {
  return device_ != nullptr ? device_->fd() : -1;
}

int64_t Line::next_due_ms() const {
  return device_ != nullptr ? device_->next_due_ms() : platform::kNoDeadline;
}

// Full: the newest bytes are lost.
void Line::rx_put(const uint8_t* p, std::size_t n) {
  n = std::min<std::size_t>(n, kComRingSize - rx_.count);
  while (n > 0) {
    const std::size_t run = std::min<std::size_t>(n, kComRingSize - rx_.wr);
    std::memcpy(&rx_.data[rx_.wr], p, run);
    rx_.wr = static_cast<uint16_t>((rx_.wr + run) % kComRingSize);
    rx_.count = static_cast<uint16_t>(rx_.count + run);
    p += run;
    n -= run;
  }
}

// A line that hung up is closed at once, so a re-plugged adapter can come back under its
// name; from here on the line is silence until the next open.
void Line::drop_device() {
  if (device_ == nullptr) return;
  close();
  hung_up_ = true;
  failure_ = "Line hung up: " + path_;
  if (platform::trace_enabled()) platform::trace_note("line hung up: closed");
}

void Line::service(short revents) {
  if (device_ == nullptr) return;
  receive(revents);
  send();
}

void Line::send() {
  while (device_ != nullptr && tx_.count > 0) {
    const std::size_t chunk = std::min<std::size_t>(tx_.count, kComRingSize - tx_.rd);
    const long w = device_->write_some(&tx_.data[tx_.rd], chunk);
    if (w < 0) {
      drop_device();
      return;
    }
    if (w == 0) break;
    tx_.rd = static_cast<uint16_t>((tx_.rd + w) % kComRingSize);
    tx_.count = static_cast<uint16_t>(tx_.count - w);
  }
}

// A whole block reply fits one read.
void Line::receive(short revents) {
  uint8_t buf[kComRingSize];
  for (;;) {
    const long n = device_->read_some(buf, sizeof buf, revents);
    if (n < 0) {
      drop_device();
      return;
    }
    if (n == 0) break;
    rx_put(buf, static_cast<std::size_t>(n));
    last_rx_ms_ = platform::host().mono_ms();
    if (static_cast<std::size_t>(n) < sizeof buf) break;
  }
}
