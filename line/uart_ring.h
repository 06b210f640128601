// The serial port driver: two 2048-byte rings between the program and the line, filled
// and drained by the waits of the host as the line can move bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/serial_tty.h"

inline constexpr int kComRingSize = 2048;

struct com_ring {
  uint16_t count;  // bytes queued
  uint16_t rd;     // next byte to take
  uint16_t wr;     // next free place
  uint8_t data[kComRingSize];
};

extern com_ring com_tx_ring;  // at most 2047 bytes queued for sending
extern com_ring com_rx_ring;  // up to 2048 bytes received

// Makes port 0 (COM1) or 1 (COM2) ready for an exchange and empties both rings. The line
// that is open already is kept and set up afresh; another port, another device behind the
// port, or a line that hung up or cannot be set up is opened anew (the previous one let go).
// The line-control value is always 8N2 here; the line is set up for it.
void com_init(int16_t port, int16_t line_control);
// 0 when the port is open and its settings read back as set; 1 otherwise.
int16_t com_check(int16_t port, int16_t line_control);
// 1 when a received byte waits, else 0. Inline, as b_com_in: a reply is taken a byte at a
// time, and a call for each byte would cost more than the taking.
inline int16_t b_bytes_avail() {
  return com_rx_ring.count > 0 ? 1 : 0;
}
// The oldest received byte, or 0 when none waits.
inline int16_t b_com_in() {
  if (com_rx_ring.count == 0) return 0;
  const uint8_t b = com_rx_ring.data[com_rx_ring.rd];
  com_rx_ring.rd = static_cast<uint16_t>((com_rx_ring.rd + 1) % kComRingSize);
  --com_rx_ring.count;
  return b;
}
// Takes up to `max` received bytes into `out`, oldest first; returns how many. A reply that
// has arrived is taken as it lies in the ring rather than a byte at a time.
inline int b_com_take(uint8_t* out, int max) {
  int taken = 0;
  while (taken < max && com_rx_ring.count > 0) {
    const int run = std::min({max - taken, static_cast<int>(com_rx_ring.count),
                              kComRingSize - static_cast<int>(com_rx_ring.rd)});
    std::memcpy(out + taken, &com_rx_ring.data[com_rx_ring.rd], static_cast<std::size_t>(run));
    com_rx_ring.rd = static_cast<uint16_t>((com_rx_ring.rd + run) % kComRingSize);
    com_rx_ring.count = static_cast<uint16_t>(com_rx_ring.count - run);
    taken += run;
  }
  return taken;
}
// Copies up to `max` received bytes into `out`, oldest first, leaving them in the ring;
// returns how many.
inline int b_com_peek(uint8_t* out, int max) {
  const int n = std::min(max, static_cast<int>(com_rx_ring.count));
  for (int i = 0; i < n; ++i) out[i] = com_rx_ring.data[(com_rx_ring.rd + i) % kComRingSize];
  return n;
}
// 0 = queued; 1 = the send ring is full, try again. With no line open the byte goes
// nowhere (the line is silent) and 0 is returned.
int16_t b_com_out(int16_t byte);

namespace serial {

// Opens the line of port 0 or 1; nullptr when it cannot, with the reason in `why`.
using ComOpener = platform::SerialLine* (*)(int16_t port, char* why, std::size_t why_size);
// Installs another way to open the ports (tests: an in-process terminal); nullptr puts
// back the tty devices named by ZARNXU_COM1 and ZARNXU_COM2.
void set_com_opener(ComOpener opener);

// Device path of port 0 or 1: the device chosen for this run, else ZARNXU_COM1 /
// ZARNXU_COM2, else /dev/ttyS0 / /dev/ttyS1.
const char* com_device_path(int16_t port);
// Chooses the device of port 0 or 1 for this run; nullptr or "" goes back to the setting.
// False (nothing changed) when the path is too long to keep.
bool set_com_device_path(int16_t port, const char* path);
// The device chosen for this run for port 0 or 1; "" when the setting is in force.
const char* com_chosen_device(int16_t port);
// Why the line is not open: the last com_init's failure, or "Line hung up: <path>" once
// the line has hung up; "" while it is open.
const char* com_open_failure();
// True while a line is open (false after a hang-up until the next com_init).
bool com_line_open();
// True once the open line has hung up (the adapter was pulled out), until the next
// com_init: nothing more can come from it, so no wait for a reply is worth making.
bool com_hung_up();
// Hands what is queued for sending to the line now rather than at the next wait: a frame
// complete in the ring goes out before the work that comes between it and its reply.
void com_send_queued();
// True while bytes handed to the driver have not all gone out on the line: the far end has
// not yet received the frame whole, so nothing that comes now can be its answer.
bool com_output_pending();
// Monotonic time at which the last received byte came off the line.
int64_t com_last_rx_ms();
// Lets the line go (at exit; tests between runs). The rings are kept.
void com_close();

}  // namespace serial
