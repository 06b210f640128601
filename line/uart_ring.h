// The serial driver's byte operations on the rings of the line in force. Inline: a reply is
// taken a byte at a time, and a call for each byte would cost more than the taking.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "line/line.h"

// 1 when a received byte waits, else 0.
inline int16_t b_bytes_avail() {
  return Line::in_force().rx().count > 0 ? 1 : 0;
}
// The oldest received byte, or 0 when none waits.
inline int16_t b_com_in() {
  com_ring& rx = Line::in_force().rx();
  if (rx.count == 0) return 0;
  const uint8_t b = rx.data[rx.rd];
  rx.rd = static_cast<uint16_t>((rx.rd + 1) % kComRingSize);
  --rx.count;
  return b;
}
// Takes up to `max` received bytes into `out`, oldest first; returns how many. A reply that
// has arrived is taken as it lies in the ring rather than a byte at a time.
inline int b_com_take(uint8_t* out, int max) {
  com_ring& rx = Line::in_force().rx();
  int taken = 0;
  while (taken < max && rx.count > 0) {
    const int run =
        std::min({max - taken, static_cast<int>(rx.count), kComRingSize - static_cast<int>(rx.rd)});
    std::memcpy(out + taken, &rx.data[rx.rd], static_cast<std::size_t>(run));
    rx.rd = static_cast<uint16_t>((rx.rd + run) % kComRingSize);
    rx.count = static_cast<uint16_t>(rx.count - run);
    taken += run;
  }
  return taken;
}
// Copies up to `max` received bytes into `out`, oldest first, leaving them in the ring;
// returns how many.
inline int b_com_peek(uint8_t* out, int max) {
  const com_ring& rx = Line::in_force().rx();
  const int n = std::min(max, static_cast<int>(rx.count));
  for (int i = 0; i < n; ++i) out[i] = rx.data[(rx.rd + i) % kComRingSize];
  return n;
}
// 0 = queued; 1 = the send ring is full, try again. With no line open the byte goes
// nowhere (the line is silent) and 0 is returned.
inline int16_t b_com_out(int16_t byte) {
  return Line::in_force().put(static_cast<uint8_t>(byte & 0xFF));
}
