// Waits on the real clock, for tests that talk to the real programs over pipes and
// pseudo-terminals.
#pragma once

#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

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

// Reads what `fd` gives until `text` is among it; false at the deadline or the end.
inline bool read_until(int fd, const std::string& text, int64_t deadline, std::string* seen) {
  char buf[4096];
  while (seen->find(text) == std::string::npos) {
    if (!wait_readable(fd, deadline)) return false;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    seen->append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// A child's exit status (1000 + the signal when one ended it), or -1 when it is still
// running at the deadline.
inline int wait_exit(pid_t pid, int64_t deadline) {
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    if (real_mono_ms() >= deadline) return -1;
    usleep(5000);
  }
}

}  // namespace testing_support
