/*
 * Reads ordinary files through one descriptor, which open() replaces and the destructor closes.
 * read() needs a successful open() first and continues where the previous read ended.
 */
#include "platform/hostfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

HostFile::~HostFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool HostFile::open(const char* path, char* why, std::size_t why_size) {
  if (fd_ >= 0) ::close(fd_);
  // O_NONBLOCK keeps a FIFO without a writer from blocking here, before fstat() can reject it;
  // O_NOCTTY keeps a terminal from becoming the controlling one.
  fd_ = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) {
    std::snprintf(why, why_size, "%s", std::strerror(errno));
    return false;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    std::snprintf(why, why_size, "%s",
                  S_ISDIR(st.st_mode) ? "a directory" : "not an ordinary file");
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  size_ = static_cast<uint64_t>(st.st_size);
  return true;
}

long HostFile::read(void* buf, std::size_t n, char* why, std::size_t why_size) {
  std::size_t got = 0;
  auto* p = static_cast<unsigned char*>(buf);
  while (got < n) {
    const ssize_t r = ::read(fd_, p + got, n - got);
    // A signal before any byte arrived is no error, so the same read is repeated.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      std::snprintf(why, why_size, "%s", std::strerror(errno));
      return -1;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<long>(got);
}

}  // namespace platform
