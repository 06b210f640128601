// Waits on the real clock, for tests that talk to the real programs over pipes and
// pseudo-terminals.
#pragma once

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstdint>

namespace testing_support {

inline int64_t real_mono_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// Waits for `fd` to become readable, up to the deadline (real_mono_ms); false on time-out.
inline bool wait_readable(int fd, int64_t deadline, short* revents = nullptr) {
  for (;;) {
    const int64_t left = deadline - real_mono_ms();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    if (revents != nullptr) *revents = p.revents;
    return true;
  }
}

}  // namespace testing_support
