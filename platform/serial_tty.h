// The serial line on Linux: a tty device opened for this program alone, in raw mode at
// 19200 baud, 8 data bits, no parity, 2 stop bits, no flow control; and the frame trace.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host.h"

namespace platform {

// A byte line to the terminal as the serial driver uses it: the tty of a port, or an
// in-process peer in tests. Nothing here ever blocks.
class SerialLine {
 public:
  virtual ~SerialLine() = default;
  // Descriptor to poll, or -1 when there is none (an in-process peer).
  virtual int fd() const = 0;
  // Takes what has arrived, at most `max` bytes. `revents` is what poll() said of fd()
  // (0 when it was not polled). Returns the count (0: nothing now), or -1 when the line
  // has hung up or its device has gone.
  virtual long read_some(uint8_t* buf, std::size_t max, short revents) = 0;
  // Hands over as many of `n` bytes as the line takes now; -1 when the line has gone.
  virtual long write_some(const uint8_t* buf, std::size_t n) = 0;
  // True while the line's settings read back as this program set them.
  virtual bool settings_ok() = 0;
  // Sets the open line up again as it was opened (another program may have changed its
  // settings meanwhile) and throws away what it holds in both directions. False when it
  // cannot (the device has gone): it must be opened anew.
  virtual bool reprogram() = 0;
  // For a peer without a descriptor: when it next has bytes to deliver.
  virtual int64_t next_due_ms() const { return kNoDeadline; }
  // Bytes handed over that have not yet gone out on the line (the device's output queue);
  // 0 when none, or when the line cannot tell.
  virtual long output_pending() const { return 0; }
  // Lets the line go: the device gets its own settings back and is closed. Safe to call
  // after a hang-up and more than once.
  virtual void close() = 0;
  // Opens the device again as port `port` (0 or 1) after it was let go, for a device that
  // stands for every port; false with the reason in `why` when it cannot.
  virtual bool open_again(int16_t port, char* why, std::size_t why_size);
};

// Opens the tty at `path`: no controlling terminal, non-blocking, an exclusive lock and
// exclusive mode, raw 19200 8N2, DTR and RTS raised and low-latency delivery asked for
// where the device offers them. Both directions are flushed. On failure returns nullptr
// with the reason in `why` (for the operator: what is wrong, then the path).
SerialLine* open_serial_tty(const char* path, char* why, std::size_t why_size);

// What the open tty offered (for diagnosis): modem lines raised, low latency set.
struct TtyOffers {
  bool modem_lines = false;
  bool low_latency = false;
};
TtyOffers serial_tty_offers();

// ---- Frame trace: ZARNXU_TRACE=<file> appends one line per frame sent or received. ----
bool trace_enabled();
// The trace goes to standard error instead, whatever ZARNXU_TRACE names (`-v`).
void trace_to_standard_error();
// direction: "TX", "RX", "DROP" ...; note: what the framing layer made of the bytes.
void trace_bytes(const char* direction, const uint8_t* bytes, std::size_t n, const char* note);
void trace_note(const char* note);
// Reads the setting again (tests change it).
void trace_reset();

}  // namespace platform
