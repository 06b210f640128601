// The least a program can do to read the terminal's memory: send each read request and
// take its reply, nothing else (no screen, no file, no retries). The benchmark measures the
// transfer program against it on the same simulated terminal.
//
//   zarnbench DEVICE basic|paged KB START_HEX
//
// Reads KB kilobytes from the physical address START_HEX in 512-byte blocks, with the basic
// (01h, 7-byte header) or the paged (05h, 10-byte header) read command, stepping through
// the 64 K banks and the memory pages as the transfer program does. Exits 0 when every
// reply came whole with its checksum right.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/raw_tty.h"

namespace {

constexpr int kBlock = 512;
constexpr int kReplyTimeoutMs = 4000;

bool open_line(const char* path, int* out) {
  const int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  if (!platform::set_raw_line(fd)) {
    ::close(fd);
    return false;
  }
  tcflush(fd, TCIOFLUSH);
  *out = fd;
  return true;
}

bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Takes exactly n bytes, sleeping in poll() until they come.
bool read_exactly(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    pollfd pfd{fd, POLLIN, 0};
    const int r = ::poll(&pfd, 1, kReplyTimeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    const ssize_t got = ::read(fd, p, n);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

void put16(uint8_t* p, unsigned v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || (std::strcmp(argv[2], "basic") != 0 && std::strcmp(argv[2], "paged") != 0)) {
    std::fputs("usage: zarnbench DEVICE basic|paged KB START_HEX\n", stderr);
    return 2;
  }
  const bool paged = std::strcmp(argv[2], "paged") == 0;
  const long kb = std::strtol(argv[3], nullptr, 10);
  const unsigned long start = std::strtoul(argv[4], nullptr, 16) & 0xFFFFF;
  if (kb <= 0 || kb > 16384) {
    std::fputs("zarnbench: KB must be 1..16384\n", stderr);
    return 2;
  }
  int fd = -1;
  if (!open_line(argv[1], &fd)) {
    std::fprintf(stderr, "zarnbench: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }

  const int header = paged ? 10 : 7;
  const bool database = start < 0x80000;
  unsigned segment = static_cast<unsigned>((start >> 16) << 12);
  unsigned offset = static_cast<unsigned>(start & 0xFFFF);
  unsigned page = 0;
  uint8_t frame[3 + 10 + 1];
  uint8_t reply[3 + 10 + kBlock + 1];
  const long blocks = kb * 1024 / kBlock;
  for (long b = 0; b < blocks; ++b) {
    uint8_t* h = frame + 3;
    std::memset(h, 0, static_cast<size_t>(header));
    h[0] = paged ? 0x05 : 0x01;
    put16(h + 1, offset);
    put16(h + 3, segment);
    put16(h + 5, kBlock);
    if (paged) h[7] = static_cast<uint8_t>(page);
    frame[0] = 0x01;
    put16(frame + 1, static_cast<unsigned>(header + 1));
    uint8_t sum = 0;
    for (int i = 0; i < header; ++i) sum ^= h[i];
    frame[3 + header] = sum;
    const size_t reply_len = static_cast<size_t>(3 + header + kBlock + 1);
    if (!write_all(fd, frame, static_cast<size_t>(3 + header + 1)) ||
        !read_exactly(fd, reply, reply_len)) {
      std::fprintf(stderr, "zarnbench: block %ld: no reply\n", b);
      return 1;
    }
    uint8_t got = 0;
    for (size_t i = 3; i + 1 < reply_len; ++i) got ^= reply[i];
    if (reply[0] != 0x01 || got != reply[reply_len - 1]) {
      std::fprintf(stderr, "zarnbench: block %ld: reply damaged\n", b);
      return 1;
    }
    offset += kBlock;
    if (offset >= 0x10000) {
      offset -= 0x10000;
      segment = (segment + 0x1000) & 0xFFFF;
      // The paged set shows the next memory page through the same window.
      if (paged && (segment == 0 || (database && segment >= 0x8000))) {
        ++page;
        segment = (segment - 0x2000) & 0xFFFF;
      }
    }
  }
  ::close(fd);
  return 0;
}
