// What the hosts of a real run share: the machine's clocks, what a wait polls the line for,
// and how long it may sleep.
#pragma once

#include <poll.h>

#include <cstdint>
#include <ctime>

#include "platform/host.h"

namespace platform {

// A host on the machine's own clocks.
class RealClockHost : public Host {
 public:
  int64_t mono_ms() override { return mono_us() / 1000; }
  static int64_t mono_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
  }
  int64_t calendar_seconds() override { return static_cast<int64_t>(std::time(nullptr)); }
  Date today() override {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
  }
};

// The line's entry of a wait's poll: readable unless the received bytes are deferred (a
// hang-up is always reported), writable while bytes wait to go out.
inline pollfd line_poll_entry(const SerialDevice& dev, bool defer) {
  const short events = static_cast<short>((defer ? 0 : POLLIN) | (dev.want_write() ? POLLOUT : 0));
  return pollfd{dev.fd(), events, 0};
}

// The poll's time-out for a wait until `deadline_ms`, or until the line's own next delivery
// when that is sooner: -1 for none, else at most a minute.
inline int wait_timeout_ms(int64_t deadline_ms, const SerialDevice* dev, int64_t now_ms) {
  int64_t due = deadline_ms;
  if (dev != nullptr && dev->next_due_ms() < due) due = dev->next_due_ms();
  if (due == kNoDeadline) return -1;
  const int64_t left = due - now_ms;
  return left <= 0 ? 0 : (left > 60000 ? 60000 : static_cast<int>(left));
}

}  // namespace platform
