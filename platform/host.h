// The machine the program runs on: clock, keyboard, bell, waiting and leaving.
// The real host drives the user's terminal; tests install a host with a virtual
// clock and scripted keys. Everything above platform/ reaches Linux only through here.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

namespace platform {

inline constexpr int64_t kNoDeadline = std::numeric_limits<int64_t>::max();

struct Date {
  int year;   // e.g. 1996
  int month;  // 1-12
  int day;    // 1-31
};

// What may end a wait besides its deadline.
enum Wake : unsigned {
  kWakeNone = 0,
  kWakeKey = 1u << 0,     // a key is ready for poll_key()
  kWakeSerial = 1u << 1,  // the serial device has received bytes queued
  // Not a reason to wake but a way to sleep: bytes arriving meanwhile stay in the device and
  // are taken once, when the wait ends (for a reply whose length is known, so the line is
  // not serviced for every byte or two).
  kWakeDeferSerial = 1u << 2,
  kWakeStop = 1u << 3,  // a stop was asked for from outside (a signal to a command)
};

// The serial line as the waits see it. The serial driver implements this for a tty
// (or an in-process peer in tests) and attaches it; every wait then moves bytes
// between the device and the driver's rings as they can move.
class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  // File descriptor to poll, or -1 when the device has none (in-process peer).
  virtual int fd() const = 0;
  // True while bytes are queued for sending, so the wait also polls for writability.
  virtual bool want_write() const = 0;
  // Called by the wait once per wake-up with the revents poll() gave for fd() (for a device
  // without one: 0, before the wait decides whether to sleep). Moves bytes; never blocks.
  virtual void service(short revents) = 0;
  // True once the line has hung up: nothing more will come, so even a wait that defers the
  // received bytes ends at once.
  virtual bool gone() const { return false; }
  // Hands what is queued for sending to the device now, without looking for received bytes.
  virtual void send() { service(0); }
  // True when received bytes wait in the receive ring for the foreground.
  virtual bool rx_ready() const = 0;
  // For devices without an fd: the monotonic time at which they next have something
  // to deliver (a virtual-clock peer), else kNoDeadline.
  virtual int64_t next_due_ms() const { return kNoDeadline; }
};

class Host {
 public:
  virtual ~Host() = default;

  // Monotonic milliseconds since an arbitrary origin.
  virtual int64_t mono_ms() = 0;
  // Whole-second calendar time (seconds since the epoch, local wall clock).
  virtual int64_t calendar_seconds() = 0;
  virtual Date today() = 0;

  // One key without waiting: 0 when none is ready, 1..255 for an ordinary key,
  // minus the PC scan code for an extended key.
  virtual int poll_key() = 0;

  // Shows the screen as it stands, then sleeps until one of `wake_on` happens or the
  // monotonic clock reaches `deadline_ms`. Returns the Wake bits that are true on return.
  virtual unsigned wait(int64_t deadline_ms, unsigned wake_on) = 0;

  // Rings the terminal bell (the tone's duration is the caller's wait).
  virtual void bell() = 0;

  // Leaves the program: restores the terminal and the serial device, then ends the
  // process with `status`. Test hosts end the run instead.
  [[noreturn]] virtual void exit_program(int status) = 0;
};

Host& host();
Host* current_host();  // nullptr when none is installed
void set_host(Host* h);

// Holds a host in force for as long as it lives; the one in force before comes back after.
class InstalledHost {
 public:
  explicit InstalledHost(std::unique_ptr<Host> installed)
      : host_(std::move(installed)), previous_(current_host()) {
    set_host(host_.get());
  }
  ~InstalledHost() { set_host(previous_); }
  InstalledHost(const InstalledHost&) = delete;
  InstalledHost& operator=(const InstalledHost&) = delete;

 private:
  std::unique_ptr<Host> host_;
  Host* previous_;
};

// Leaves the program through the host (terminal and serial device restored first).
[[noreturn]] void exit_program(int status);

// The monotonic time (ms) at which the tick counter has advanced by more than `n` ticks past
// its current value: the end of a wait of `n` ticks.
int64_t tick_deadline_ms(uint32_t n);
// The whole-second calendar clock, folded into 32 bits; differences taken in the same
// modular arithmetic stay right when the count wraps.
int32_t now_seconds();

// The setting ZARNXU_VERIFY_READ=1: reads on the full screen take a block only when two
// reads of it agree.
bool verify_read_setting();
// The setting ZARNXU_WRITE_CHANGED=1: writes on the full screen read each block first and
// write only the blocks that differ, reading them back.
bool write_changed_setting();

// While a transfer runs, the terminal at the far end may be half written: the way out that a
// window too small offers (Ctrl-C or q) is closed then, and Ctrl-C stops the transfer as F6
// does. The scope of a transfer holds a TransferRunning.
void set_transfer_running(bool running);
bool transfer_running();
class TransferRunning {
 public:
  TransferRunning() { set_transfer_running(true); }
  ~TransferRunning() { set_transfer_running(false); }
  TransferRunning(const TransferRunning&) = delete;
  TransferRunning& operator=(const TransferRunning&) = delete;
};

// The serial device the waits service; nullptr when no port is open.
void attach_serial(SerialDevice* dev);
SerialDevice* attached_serial();

// Work to do on every way out of the program, in reverse order of registration
// (terminal last). Handlers must be safe to run more than once.
using ExitHook = void (*)();
void add_exit_hook(ExitHook hook);
void run_exit_hooks();

}  // namespace platform
