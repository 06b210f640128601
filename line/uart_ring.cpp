// The serial port driver. The rings are the program's side of the line; the host's waits
// move bytes between them and the line (the device below is serviced on every wait), so
// nothing here ever blocks and the foreground only queues and dequeues.
#include "line/uart_ring.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host.h"
#include "platform/serial_devices.h"

com_ring com_tx_ring;
com_ring com_rx_ring;

namespace {

constexpr uint16_t kTxLimit = kComRingSize - 1;  // a byte is refused at 2047 queued

platform::SerialLine* g_line = nullptr;
int16_t g_port = -1;
serial::ComOpener g_opener = nullptr;
// What the open line was opened with: another opener or another device path behind the
// same port is another line.
serial::ComOpener g_line_opener = nullptr;
char g_line_path[4096] = "";  // PATH_MAX: a device path is never cut
char g_failure[sizeof g_line_path + 64] = "";
int64_t g_last_rx_ms = 0;
bool g_hung_up = false;

void clear_ring(com_ring& r) {
  std::memset(&r, 0, sizeof r);
}

// Full: the newest bytes are lost.
void rx_put(const uint8_t* p, std::size_t n) {
  n = std::min<std::size_t>(n, kComRingSize - com_rx_ring.count);
  while (n > 0) {
    const std::size_t run = std::min<std::size_t>(n, kComRingSize - com_rx_ring.wr);
    std::memcpy(&com_rx_ring.data[com_rx_ring.wr], p, run);
    com_rx_ring.wr = static_cast<uint16_t>((com_rx_ring.wr + run) % kComRingSize);
    com_rx_ring.count = static_cast<uint16_t>(com_rx_ring.count + run);
    p += run;
    n -= run;
  }
}

// A line that hung up is closed at once, so a re-plugged adapter can come back under its
// name; from here on the line is silence until the next com_init.
void drop_line() {
  if (g_line == nullptr) return;
  platform::SerialLine* line = g_line;
  g_line = nullptr;
  line->close();
  g_hung_up = true;
  std::snprintf(g_failure, sizeof g_failure, "Line hung up: %s", g_line_path);
  if (platform::trace_enabled()) platform::trace_note("line hung up: closed");
}

class ComDevice final : public platform::SerialDevice {
 public:
  int fd() const override { return g_line != nullptr ? g_line->fd() : -1; }
  bool want_write() const override { return g_line != nullptr && com_tx_ring.count > 0; }
  // A hang-up is news for whoever waits on the line as much as a byte is: nothing more
  // will come, so the wait ends now.
  bool rx_ready() const override { return com_rx_ring.count > 0 || g_hung_up; }
  bool gone() const override { return g_hung_up; }
  int64_t next_due_ms() const override {
    return g_line != nullptr ? g_line->next_due_ms() : platform::kNoDeadline;
  }

  void service(short revents) override {
    if (g_line == nullptr) return;
    receive(revents);
    send();
  }
  void send() override {
    while (g_line != nullptr && com_tx_ring.count > 0) {
      const std::size_t chunk =
          std::min<std::size_t>(com_tx_ring.count, kComRingSize - com_tx_ring.rd);
      const long w = g_line->write_some(&com_tx_ring.data[com_tx_ring.rd], chunk);
      if (w < 0) {
        drop_line();
        return;
      }
      if (w == 0) break;
      com_tx_ring.rd = static_cast<uint16_t>((com_tx_ring.rd + w) % kComRingSize);
      com_tx_ring.count = static_cast<uint16_t>(com_tx_ring.count - w);
    }
  }

 private:
  // A whole block reply fits one read.
  static void receive(short revents) {
    uint8_t buf[kComRingSize];
    for (;;) {
      const long n = g_line->read_some(buf, sizeof buf, revents);
      if (n < 0) {
        drop_line();
        return;
      }
      if (n == 0) break;
      rx_put(buf, static_cast<std::size_t>(n));
      g_last_rx_ms = platform::host().mono_ms();
      if (static_cast<std::size_t>(n) < sizeof buf) break;
    }
  }
};

ComDevice g_device;

void exit_hook() {
  serial::com_close();
}

platform::SerialLine* open_tty(int16_t port, char* why, std::size_t why_size) {
  return platform::open_serial_tty(serial::com_device_path(port), why, why_size);
}

}  // namespace

void com_init(int16_t port, int16_t /*line_control*/) {
  static bool hooked = false;
  if (!hooked) {
    platform::add_exit_hook(exit_hook);
    hooked = true;
  }
  const auto wanted = static_cast<int16_t>(port & 1);
  const serial::ComOpener opener = g_opener != nullptr ? g_opener : open_tty;
  const char* path = serial::com_device_path(wanted);
  // The line stays open from one operation to the next: closing it would drop DTR and RTS
  // (HUPCL) and let the lock go. It is set up again instead, and what it still holds from
  // earlier is thrown away.
  const bool same_line = g_line != nullptr && wanted == g_port && opener == g_line_opener &&
                         std::strcmp(path, g_line_path) == 0;
  if (!same_line || !g_line->reprogram()) {
    serial::com_close();
    g_port = wanted;
    g_line_opener = opener;
    std::snprintf(g_line_path, sizeof g_line_path, "%s", path);
    g_failure[0] = '\0';
    g_line = opener(g_port, g_failure, sizeof g_failure);
    if (g_line == nullptr && g_failure[0] == '\0')
      std::snprintf(g_failure, sizeof g_failure, "Cannot open: %s", path);
  }
  clear_ring(com_tx_ring);
  clear_ring(com_rx_ring);
  g_last_rx_ms = 0;
  g_hung_up = false;
  if (g_line != nullptr) g_failure[0] = '\0';
  platform::attach_serial(&g_device);
}

int16_t com_check(int16_t port, int16_t /*line_control*/) {
  if (g_line == nullptr || (port & 1) != g_port) return 1;
  if (g_line->settings_ok()) return 0;
  std::snprintf(g_failure, sizeof g_failure, "Line settings not accepted: %s",
                serial::com_device_path(g_port));
  serial::com_close();
  return 1;
}

int16_t b_com_out(int16_t byte) {
  if (g_line == nullptr) return 0;  // a line that is gone swallows what is sent
  if (com_tx_ring.count >= kTxLimit) return 1;
  com_tx_ring.data[com_tx_ring.wr] = static_cast<uint8_t>(byte & 0xFF);
  com_tx_ring.wr = static_cast<uint16_t>((com_tx_ring.wr + 1) % kComRingSize);
  ++com_tx_ring.count;
  return 0;  // the next wait, or com_send_queued, hands it to the line
}

namespace serial {

void set_com_opener(ComOpener opener) {
  g_opener = opener;
}

namespace {
// Devices the operator chose on the port screen; they last for this run only.
char g_chosen_path[2][platform::kDevicePathMax];
}  // namespace

bool set_com_device_path(int16_t port, const char* path) {
  char* slot = g_chosen_path[port & 1];
  if (path == nullptr) path = "";
  if (std::strlen(path) >= platform::kDevicePathMax) return false;
  std::snprintf(slot, platform::kDevicePathMax, "%s", path);
  return true;
}

const char* com_chosen_device(int16_t port) {
  return g_chosen_path[port & 1];
}

const char* com_device_path(int16_t port) {
  if (g_chosen_path[port & 1][0] != '\0') return g_chosen_path[port & 1];
  return platform::default_com_device(port);
}

const char* com_open_failure() {
  return g_failure;
}

bool com_line_open() {
  return g_line != nullptr;
}

bool com_hung_up() {
  return g_hung_up;
}

bool com_output_pending() {
  return com_tx_ring.count > 0 || (g_line != nullptr && g_line->output_pending() > 0);
}

void com_send_queued() {
  g_device.send();
}

int64_t com_last_rx_ms() {
  return g_last_rx_ms;
}

void com_close() {
  if (g_line == nullptr) return;
  platform::SerialLine* line = g_line;
  g_line = nullptr;
  line->close();
}

}  // namespace serial
