/*
 * Reads a file, or the whole of standard input, through one read call, and lists directory names
 * by ending. Opening a path keeps a descriptor for the reads; opening standard input drains it
 * into memory first, and reads copy from there. Either way the size is known before the first
 * read, which needs a successful open.
 */
#include "platform/hostfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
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
  from_memory_ = false;
  // O_NONBLOCK keeps a FIFO with no writer from blocking here, and O_NOCTTY keeps a tty from
  // becoming the controlling terminal; the type is checked afterwards, on the open descriptor.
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

bool HostFile::open_stdin(char* why, std::size_t why_size) {
  // The largest image (9999 K and its header) fits many times over; more is no image.
  constexpr std::size_t kMostBytes = 64u << 20;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  held_.clear();
  at_ = 0;
  if (::isatty(STDIN_FILENO) == 1) {
    std::snprintf(why, why_size, "is a terminal: pipe an image into it");
    return false;
  }
  unsigned char piece[65536];
  for (;;) {
    const ssize_t r = ::read(STDIN_FILENO, piece, sizeof piece);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      std::snprintf(why, why_size, "%s", std::strerror(errno));
      return false;
    }
    if (r == 0) break;
    // Tested before the append, so held_ never grows past 64 MiB; exactly 64 MiB still passes.
    if (held_.size() + static_cast<std::size_t>(r) > kMostBytes) {
      std::snprintf(why, why_size, "more than %zu MiB: larger than any image", kMostBytes >> 20);
      held_.clear();
      return false;
    }
    held_.insert(held_.end(), piece, piece + r);
  }
  from_memory_ = true;
  size_ = held_.size();
  return true;
}

long HostFile::read(void* buf, std::size_t n, char* why, std::size_t why_size) {
  if (from_memory_) {
    // With 10 bytes held and at_ at 8, asking for 4 copies 2; the next call returns 0.
    const std::size_t left = held_.size() - at_;
    const std::size_t take = n < left ? n : left;
    if (take > 0) std::memcpy(buf, held_.data() + at_, take);
    at_ += take;
    return static_cast<long>(take);
  }
  std::size_t got = 0;
  auto* p = static_cast<unsigned char*>(buf);
  while (got < n) {
    const ssize_t r = ::read(fd_, p + got, n - got);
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

bool list_directory(const char* dir, const char* ext, std::vector<std::string>* names,
                    std::string* why) {
  DIR* d = ::opendir(dir);
  if (d == nullptr) {
    *why = std::strerror(errno);
    return false;
  }
  const std::size_t ext_len = std::strlen(ext);
  // A null from readdir means the end or an error, and only errno tells which, so it is zeroed
  // before each call.
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::size_t n = std::strlen(e->d_name);
    // "A.POS" with ".pos" compares from offset 1 and matches; a name that is nothing but the
    // extension is left out.
    if (n > ext_len && ::strcasecmp(e->d_name + n - ext_len, ext) == 0)
      names->emplace_back(e->d_name);
    errno = 0;
  }
  const int read_error = errno;
  ::closedir(d);
  if (read_error != 0) {
    *why = std::strerror(read_error);
    return false;
  }
  return true;
}

}  // namespace platform
