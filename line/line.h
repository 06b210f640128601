// The line to the terminal: one object that owns the serial device a port stands for, the
// two 2048-byte rings between the program and the device, whether the device hung up or
// could not be opened, and what the framing has learned of the line and the terminal. A
// front end opens it and passes it to the engine, which puts it in force for its exchanges.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/host.h"
#include "platform/serial_tty.h"

inline constexpr int kComRingSize = 2048;

struct com_ring {
  uint16_t count;  // bytes queued
  uint16_t rd;     // next byte to take
  uint16_t wr;     // next free place
  uint8_t data[kComRingSize];
};

// What the framing keeps of one line (line/framing.cpp): what it has learned of the line and
// the terminal, its frame buffers, the session in force.
struct FramingState;
struct FramingStateDeleter {
  void operator()(FramingState* state) const;
};
std::unique_ptr<FramingState, FramingStateDeleter> make_framing_state();

// Ports are counted from 0 here (0 = COM1, 1 = COM2), as the driver counts them.
class Line final : private platform::SerialDevice {
 public:
  // Opens the ports on their tty devices.
  Line();
  // Every port opens onto `device` (a test's in-process terminal); opening it anew asks the
  // device to open again.
  explicit Line(platform::SerialLine& device);
  // Over `device`, already open as port `port` on `path` (a command's locked tty).
  Line(platform::SerialLine& device, int16_t port, const char* path);
  // Lets the device go.
  ~Line() override;
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  // Makes port 0 or 1 ready for an exchange and empties both rings: 0 when it is open and its
  // settings read back as set, 1 otherwise (why in failure()). The line that is open already
  // is kept and set up afresh (closing it would drop DTR and RTS and let the lock go);
  // another port, another device behind the port, or a line that hung up or cannot be set up
  // is opened anew, the previous one let go.
  int16_t open(int16_t port);
  // Lets the device go (the rings are kept).
  void close();

  // The device port 0 or 1 stands for: the one chosen for this run, else ZARNXU_COM1 /
  // ZARNXU_COM2, else /dev/ttyS0 / /dev/ttyS1.
  const char* device_path(int16_t port) const;
  // Chooses the device of port 0 or 1 for this run; nullptr or "" goes back to the setting.
  // False (nothing changed) when the path is too long to keep.
  bool choose_device(int16_t port, const char* path);
  // The device chosen for this run for port 0 or 1; "" when the setting is in force.
  const char* chosen_device(int16_t port) const { return chosen_[port & 1].c_str(); }

  // The port open (0 or 1), -1 before the first open.
  int16_t port() const { return port_; }
  // True while a device is open (false after a hang-up until the next open).
  bool is_open() const { return device_ != nullptr; }
  // True once the open line has hung up (the adapter was pulled out), until the next open:
  // nothing more can come from it, so no wait for a reply is worth making.
  bool hung_up() const { return hung_up_; }
  // Why the line is not open: the last open's failure, or "Line hung up: <path>" once the
  // line has hung up; "" while it is open.
  const char* failure() const { return failure_.c_str(); }
  // Monotonic time at which the last received byte came off the line.
  int64_t last_rx_ms() const { return last_rx_ms_; }
  // True while bytes handed to the driver have not all gone out on the line: the far end has
  // not yet received the frame whole, so nothing that comes now can be its answer.
  bool output_pending() const;
  // Hands what is queued for sending to the line now rather than at the next wait: a frame
  // complete in the ring goes out before the work that comes between it and its reply.
  void send_queued() { send(); }

  com_ring& tx() { return tx_; }  // at most 2047 bytes queued for sending
  com_ring& rx() { return rx_; }  // up to 2048 bytes received
  // 0 = queued; 1 = the send ring is full, try again. With no device open the byte goes
  // nowhere (the line is silent) and 0 is returned.
  int16_t put(uint8_t byte) {
    if (device_ == nullptr) return 0;
    if (tx_.count >= kComRingSize - 1) return 1;
    tx_.data[tx_.wr] = byte;
    tx_.wr = static_cast<uint16_t>((tx_.wr + 1) % kComRingSize);
    ++tx_.count;
    return 0;  // the next wait, or send_queued, hands it to the device
  }

  FramingState& framing() { return *framing_; }

  // The line the exchanges use (and the host's waits service) from construction to
  // destruction; the one before it is in force again after.
  class InForce {
   public:
    explicit InForce(Line& line);
    ~InForce();
    InForce(const InForce&) = delete;
    InForce& operator=(const InForce&) = delete;

   private:
    Line* previous_;
  };
  // The line in force; one must be.
  static Line& in_force() { return *in_force_; }
  static Line* in_force_if_any() { return in_force_; }

 private:
  // platform::SerialDevice: the host's waits move bytes between the device and the rings.
  int fd() const override;
  bool want_write() const override { return device_ != nullptr && tx_.count > 0; }
  // A hang-up is news for whoever waits on the line as much as a byte is: nothing more will
  // come, so the wait ends now.
  bool rx_ready() const override { return rx_.count > 0 || hung_up_; }
  bool gone() const override { return hung_up_; }
  int64_t next_due_ms() const override;
  void service(short revents) override;
  void send() override;

  void receive(short revents);
  void rx_put(const uint8_t* p, std::size_t n);
  void drop_device();
  platform::SerialLine* open_device(int16_t port, const char* path);

  static Line* in_force_;

  platform::SerialLine* given_ = nullptr;   // the device every port opens onto, if any
  platform::SerialLine* device_ = nullptr;  // the device open, nullptr when none
  int16_t port_ = -1;
  std::string path_;  // what the open device was opened as
  std::array<std::string, 2> chosen_;
  std::string failure_;
  int64_t last_rx_ms_ = 0;
  bool hung_up_ = false;
  com_ring tx_{};
  com_ring rx_{};
  std::unique_ptr<FramingState, FramingStateDeleter> framing_;
};
