/*
 * Builds, checks and applies one set of raw line settings, starting from what the device reports
 * so that bits not governed here survive.
 */
#include "platform/raw_tty.h"

namespace platform {
namespace {

// Setting clears these bits before adding the wanted ones, and checking compares the same bits, so
// parity or CRTSCTS left on counts as a mismatch.
constexpr tcflag_t kCflagMask = CSIZE | CSTOPB | PARENB | CREAD | CLOCAL | CRTSCTS;
constexpr tcflag_t kCflagWanted = CS8 | CSTOPB | CREAD | CLOCAL;

}  // namespace

termios raw_line_settings(const termios& own) {
  termios t = own;
  cfmakeraw(&t);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
  t.c_cflag &= ~kCflagMask;
  t.c_cflag |= kCflagWanted;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, B19200);
  cfsetospeed(&t, B19200);
  return t;
}

bool is_raw_line(const termios& t) {
  return cfgetispeed(&t) == B19200 && cfgetospeed(&t) == B19200 &&
         (t.c_cflag & kCflagMask) == kCflagWanted && (t.c_iflag & (IXON | IXOFF)) == 0 &&
         (t.c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

bool set_raw_line(int fd) {
  termios own{};
  if (tcgetattr(fd, &own) != 0) return false;
  const termios t = raw_line_settings(own);
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace platform
