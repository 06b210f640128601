// The tty behind a serial port, and the frame trace. This is the only code that touches
// the serial device itself.
#include "platform/serial_tty.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/machine.h"
#include "platform/raw_tty.h"

namespace platform {
namespace {

// Words for the operator: what is wrong first (the path may be cut off on the screen).
void describe_failure(int err, const char* path, char* why, std::size_t why_size) {
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EIO:
      // EIO joins the codes for a missing device because a tty whose hardware has gone reports it
      // too.
      std::snprintf(why, why_size, "No such device: %s", path);
      return;
    case EACCES:
    case EPERM: {
      // Joining the group helps only where the group may read and write the device; else
      // its mode and owner say what keeps the user out.
      struct stat st {};
      // The error code alone does not say who may use the device, so its owner, group and mode are
      // looked up; if even that is refused, the message names just the path.
      if (::stat(path, &st) != 0) {
        std::snprintf(why, why_size, "Permission denied: %s", path);
        return;
      }
      // The names found by getgrgid_r and getpwuid_r point into this buffer, so it must live until
      // the message has been formatted.
      char buf[1024];
      // Both group bits are needed: mode 0660 gets the group message, while 0640 or 0600 falls
      // through to the one with mode and owner.
      if ((st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP)) {
        struct group gr {};
        struct group* found = nullptr;
        if (getgrgid_r(st.st_gid, &gr, buf, sizeof buf, &found) == 0 && found != nullptr)
          std::snprintf(why, why_size, "Permission denied (device group %s): %s", found->gr_name,
                        path);
        else
          std::snprintf(why, why_size, "Permission denied (device group %u): %s",
                        static_cast<unsigned>(st.st_gid), path);
        return;
      }
      // Drops the file type bits, so a character device with st_mode 020600 is shown as 0600.
      const auto mode = static_cast<unsigned>(st.st_mode & 07777);
      struct passwd pw {};
      struct passwd* owner = nullptr;
      if (getpwuid_r(st.st_uid, &pw, buf, sizeof buf, &owner) == 0 && owner != nullptr)
        std::snprintf(why, why_size, "Permission denied (device mode %04o, owner %s): %s", mode,
                      owner->pw_name, path);
      else
        std::snprintf(why, why_size, "Permission denied (device mode %04o, owner %u): %s", mode,
                      static_cast<unsigned>(st.st_uid), path);
      return;
    }
    case EBUSY:
    // EWOULDBLOCK comes from the flock in Tty::open when another descriptor holds the lock; EBUSY
    // also covers a device that refuses the open itself.
    case EWOULDBLOCK:
      std::snprintf(why, why_size, "In use by another program: %s", path);
      return;
    case ENOTTY:
      std::snprintf(why, why_size, "Not a serial device: %s", path);
      return;
    default:
      std::snprintf(why, why_size, "%s: %s", std::strerror(err), path);
      return;
  }
}

// The one implementation of SerialLine here. It remembers what the device was set to before open()
// so that close() can put it back; fd_ tells whether a line is held.
class Tty final : public SerialLine {
 public:
  bool open(const char* path, char* why, std::size_t why_size) {
    offers_ = TtyOffers{};
    // O_NONBLOCK also keeps the open itself from waiting for a carrier, and O_NOCTTY keeps the
    // line from becoming the controlling terminal, whose hang-up would signal this program.
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      describe_failure(errno, path, why, why_size);
      return false;
    }
    // Takes the error by value because the calls made while cleaning up may overwrite errno.
    // Closing the descriptor also drops the flock.
    auto fail = [&](int err) {
      describe_failure(err, path, why, why_size);
      ::close(fd);
      return false;
    };
    termios saved{};
    if (tcgetattr(fd, &saved) != 0) return fail(errno);
    // Another program (or another copy of this one) on the same line would take our bytes.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno == EINTR ? EBUSY : errno);
    // The flock binds only programs that ask for it; exclusive mode makes the kernel refuse
    // further opens by ordinary users. A refusal is tolerated, and the flag makes sure that only a
    // mode set here is released.
    excl_ = ioctl(fd, TIOCEXCL) == 0;

    const termios t = raw_line_settings(saved);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
      // Kept before the ioctl below, which could replace errno.
      const int err = errno;
      if (excl_) ioctl(fd, TIOCNXCL);
      excl_ = false;
      return fail(err);
    }

    // Modem lines: a pseudo-terminal has none (ENOTTY or EINVAL), which is no error.
    int bits = TIOCM_DTR | TIOCM_RTS;
    offers_.modem_lines = ioctl(fd, TIOCMBIS, &bits) == 0;

    // USB adapters hold the last bytes of a reply for up to 16 ms unless asked not to.
    serial_changed_ = false;
    serial_struct ss{};
    if (ioctl(fd, TIOCGSERIAL, &ss) == 0) {
      saved_serial_ = ss;
      if ((ss.flags & ASYNC_LOW_LATENCY) == 0) {
        ss.flags |= ASYNC_LOW_LATENCY;
        if (ioctl(fd, TIOCSSERIAL, &ss) == 0) serial_changed_ = true;
      }
      // Read back rather than trusting the set call, since a driver may accept the request and
      // still not keep the flag.
      serial_struct now{};
      offers_.low_latency =
          ioctl(fd, TIOCGSERIAL, &now) == 0 && (now.flags & ASYNC_LOW_LATENCY) != 0;
    }  // ENOTTY, EINVAL, EOPNOTSUPP, EPERM: not offered

    // Flushed after the new settings are in force, so bytes received under the old ones are not
    // taken for data.
    tcflush(fd, TCIOFLUSH);
    // Stored only once nothing can fail any more: after a failed open fd_ is still -1, and close()
    // has nothing to undo.
    saved_ = saved;
    fd_ = fd;
    return true;
  }

  int fd() const override { return fd_; }

  long read_some(uint8_t* buf, std::size_t max, short revents) override {
    if (fd_ < 0) return -1;
    const ssize_t r = ::read(fd_, buf, max);
    if (r > 0) return static_cast<long>(r);
    constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;
    // A read of 0 bytes is ambiguous: after poll() reported input or a hang-up it means the end of
    // the line, but with revents 0 it just means nothing has arrived.
    if (r == 0) return (revents & (POLLIN | kGone)) != 0 ? -1 : 0;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
      return (revents & kGone) != 0 ? -1 : 0;
    return -1;  // EIO: the device has gone
  }

  long write_some(const uint8_t* buf, std::size_t n) override {
    if (fd_ < 0) return -1;
    const ssize_t w = ::write(fd_, buf, n);
    // The count may be less than n, even 0 when the output queue is full; the caller keeps the
    // rest and offers it again.
    if (w >= 0) return static_cast<long>(w);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    return -1;
  }

  long output_pending() const override {
    int n = 0;
    if (fd_ < 0 || ::ioctl(fd_, TIOCOUTQ, &n) != 0) return 0;
    return n;
  }

  bool settings_ok() override {
    if (fd_ < 0) return false;
    termios t{};
    return tcgetattr(fd_, &t) == 0 && is_raw_line(t);
  }

  bool reprogram() override {
    if (fd_ < 0) return false;
    // A hang-up not yet seen by a wait: the device must be opened anew.
    pollfd p{fd_, POLLIN, 0};
    // The timeout of 0 only looks. Waiting input is no obstacle, as it is flushed below; only the
    // hang-up and error bits make this fail.
    if (::poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return false;
    // Built from the settings saved at open, not from the present ones, so changes made by another
    // program are not carried over.
    const termios t = raw_line_settings(saved_);
    if (tcsetattr(fd_, TCSANOW, &t) != 0) return false;
    if (offers_.modem_lines) {
      int bits = TIOCM_DTR | TIOCM_RTS;
      ioctl(fd_, TIOCMBIS, &bits);
    }
    return tcflush(fd_, TCIOFLUSH) == 0;
  }

  void close() override {
    if (fd_ < 0) return;
    // The settings go back while the descriptor is still open, as each of these calls needs it.
    // Their results are ignored because after a hang-up they may fail and the line must be let go
    // regardless.
    if (serial_changed_) ioctl(fd_, TIOCSSERIAL, &saved_serial_);
    tcsetattr(fd_, TCSANOW, &saved_);
    // Exclusive mode outlives the descriptor: release it, or only root could reopen.
    if (excl_) ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
    excl_ = false;
    serial_changed_ = false;
    offers_ = TtyOffers{};
  }

  TtyOffers offers() const { return offers_; }

 private:
  int fd_ = -1;
  termios saved_{};
  serial_struct saved_serial_{};
  bool serial_changed_ = false;
  bool excl_ = false;
  TtyOffers offers_;
};

// A single object serves each open, so a pointer from open_serial_tty refers to whichever line was
// opened last.
Tty g_tty;

// ---- Trace ----
FrameTrace& trace() {
  return machine().trace;
}

void stamp(char* out, std::size_t n) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  // Milliseconds are cut off, not rounded: 45678901 ns gives .045.
  std::snprintf(out, n, "%02d:%02d:%02d.%03ld", tm.tm_hour, tm.tm_min, tm.tm_sec,
                ts.tv_nsec / 1000000);
}

}  // namespace

// Default for lines that cannot be reopened. Ports count from 0, so port 0 is reported as COM1.
bool SerialLine::open_again(int16_t port, char* why, std::size_t why_size) {
  std::snprintf(why, why_size, "Cannot open again: COM%d", port + 1);
  return false;
}

SerialLine* open_serial_tty(const char* path, char* why, std::size_t why_size) {
  // The old line goes first, even if the new path turns out to be unusable: opening the same
  // device again would otherwise run into this program's own lock.
  g_tty.close();
  if (path == nullptr || path[0] == '\0') {
    std::snprintf(why, why_size, "No such device: (none named)");
    return nullptr;
  }
  return g_tty.open(path, why, why_size) ? &g_tty : nullptr;
}

TtyOffers serial_tty_offers() {
  return g_tty.offers();
}

bool trace_enabled() {
  FrameTrace& t = trace();
  // The setting is looked up once. A file that could not be opened is not tried again until
  // trace_reset() clears the flag.
  if (!t.checked) {
    t.checked = true;
    const char* p = std::getenv("ZARNXU_TRACE");
    if (p != nullptr && p[0] != '\0') t.file = std::fopen(p, "a");
  }
  return t.file != nullptr;
}

// Two bytes sent give a line such as "12:00:00.045 TX      2 02 41 | note": time, direction,
// count, bytes in hex, note.
void trace_bytes(const char* direction, const uint8_t* bytes, std::size_t n, const char* note) {
  if (!trace_enabled()) return;
  char when[32];
  stamp(when, sizeof when);
  std::FILE* out = trace().file;
  std::fprintf(out, "%s %-4s %4zu ", when, direction, n);
  for (std::size_t i = 0; i < n; ++i) std::fprintf(out, "%02X%s", bytes[i], i + 1 < n ? " " : "");
  std::fprintf(out, " | %s\n", note != nullptr ? note : "");
  // Flushed for each line, so the trace is complete up to the last frame even if the program dies.
  std::fflush(out);
}

void trace_note(const char* note) {
  if (!trace_enabled()) return;
  char when[32];
  stamp(when, sizeof when);
  std::FILE* out = trace().file;
  std::fprintf(out, "%s ---- %s\n", when, note != nullptr ? note : "");
  std::fflush(out);
}

void trace_to_standard_error() {
  FrameTrace& t = trace();
  if (t.file != nullptr && t.file != stderr) std::fclose(t.file);
  t.file = stderr;
  // Marked as checked so that trace_enabled() does not open the file named by the setting over
  // this choice.
  t.checked = true;
}

void trace_reset() {
  FrameTrace& t = trace();
  if (t.file != nullptr && t.file != stderr) std::fclose(t.file);
  t.file = nullptr;
  t.checked = false;
}

}  // namespace platform
