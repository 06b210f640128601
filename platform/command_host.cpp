#include "platform/command_host.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

#include "platform/host.h"
#include "platform/line_wait.h"
#include "platform/place_file.h"

namespace platform {
namespace {

// ---- Signals: the handler notes the signal and writes a byte that wakes the wait. ----
volatile sig_atomic_t g_stop_signal = 0;
int g_wake_pipe[2] = {-1, -1};

extern "C" {
static void on_stop_signal(int sig) {
  if (g_stop_signal == 0) g_stop_signal = sig;
  const int saved = errno;
  const char b = 1;
  ssize_t r = ::write(g_wake_pipe[1], &b, 1);
  (void)r;
  errno = saved;
}
}  // extern "C"

// A command's host: it sleeps in poll() on the line and the wake pipe until the line has
// bytes, room to send, a signal came or the deadline passed.
class CommandHost final : public RealClockHost {
 public:
  int poll_key() override { return 0; }
  void bell() override {}
  [[noreturn]] void exit_program(int status) override {
    run_exit_hooks();
    std::fflush(stdout);
    std::exit(status);
  }

  unsigned wait(int64_t deadline_ms, unsigned wake_on) override {
    const bool defer = (wake_on & kWakeDeferSerial) != 0;
    bool polled = false;
    for (;;) {
      SerialDevice* dev = attached_serial();
      const int dev_fd = dev != nullptr ? dev->fd() : -1;
      if (dev != nullptr && dev_fd < 0) dev->service(0);
      unsigned ready = 0;
      if (dev != nullptr && dev->rx_ready()) ready |= kWakeSerial;
      if (defer && dev != nullptr && dev->gone()) return ready;
      if (g_stop_signal != 0) ready |= kWakeStop;
      if ((ready & wake_on) != 0) return ready;
      const int64_t now = mono_ms();
      // A wait whose deadline has passed still looks at the line once.
      if (polled && now >= deadline_ms) return ready;
      if (dev_fd >= 0 && dev->want_write()) dev->send();

      std::array<pollfd, 2> fds{};
      nfds_t n = 0;
      fds[n++] = pollfd{g_wake_pipe[0], POLLIN, 0};
      int dev_slot = -1;
      if (dev_fd >= 0) {
        dev_slot = static_cast<int>(n);
        fds[n++] = line_poll_entry(*dev, defer);
      }
      const int timeout = wait_timeout_ms(deadline_ms, dev, now);
      const int r = ::poll(fds.data(), n, timeout);
      polled = true;
      if (r < 0) continue;  // a signal: looked at on the next turn
      if ((fds[0].revents & POLLIN) != 0) {
        char drain[16];
        while (::read(g_wake_pipe[0], drain, sizeof drain) > 0) {
        }
      }
      if (dev_slot >= 0 && attached_serial() == dev && (defer || fds[dev_slot].revents != 0))
        dev->service(fds[dev_slot].revents);
    }
  }
};

std::string errno_text(int err) {
  return std::strerror(err);
}

}  // namespace

std::string setting(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

bool stream_is_terminal(int fd) {
  return ::isatty(fd) == 1;
}

int64_t utc_seconds() {
  return static_cast<int64_t>(std::time(nullptr));
}

bool output_path_usable(const std::string& path, bool replace, std::string* why) {
  // Each way the file could not be made has its own reason, found before the terminal is
  // read rather than after the whole read.
  if (path.size() >= PATH_MAX) {
    *why = "the path is " + std::to_string(path.size()) + " characters long; the system allows " +
           std::to_string(PATH_MAX - 1);
    return false;
  }
  const std::string dir = directory_of(path);
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *why = errno == ENAMETOOLONG ? "a directory name is longer than the file system allows: " + dir
                                 : "no such directory: " + dir;
    return false;
  }
  const long name_max = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  if (name_max > 0 && name.size() > static_cast<std::size_t>(name_max)) {
    *why = "the name is " + std::to_string(name.size()) + " characters long; the file system of " +
           dir + " allows " + std::to_string(name_max);
    return false;
  }
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) {
      // A link that points nowhere: the image would replace the link, not make its target.
      if (!replace) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        target[n > 0 ? n : 0] = '\0';
        *why = std::string("is a link to ") + target +
               ", which does not exist (--force replaces the link)";
        return false;
      }
    } else if (S_ISDIR(st.st_mode)) {
      *why = "is a directory";
      return false;
    } else if (!replace) {
      *why = "exists (--force replaces it)";
      return false;
    }
  }
  if (::access(dir.c_str(), W_OK) != 0) {
    *why = "the directory cannot be written: " + errno_text(errno);
    return false;
  }
  return true;
}

namespace {

bool write_all_fd(int fd, const uint8_t* data, std::size_t n, std::string* why) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      *why = errno_text(w < 0 ? errno : EIO);
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

bool write_stdout(const uint8_t* data, std::size_t n, std::string* why) {
  return write_all_fd(STDOUT_FILENO, data, n, why);
}

bool make_directories(const std::string& dir, std::string* why) {
  for (std::size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      *why = part + ": " + errno_text(errno);
      return false;
    }
  }
  return true;
}

std::string user_directory(const char* variable, const char* under_home) {
  std::string base = setting(variable);
  if (!base.empty() && base[0] == '/') return base;
  std::string home = setting("HOME");
  if (home.empty()) {
    const passwd* pw = ::getpwuid(::getuid());
    if (pw != nullptr && pw->pw_dir != nullptr) home = pw->pw_dir;
  }
  return home.empty() ? "" : home + "/" + under_home;
}

std::string job_log_path() {
  const std::string base = user_directory("XDG_STATE_HOME", ".local/state");
  return base.empty() ? "" : base + "/zarnxu/jobs.jsonl";
}

bool append_log_line(const std::string& path, const std::string& line, std::string* why) {
  if (path.empty()) {
    *why = "no home directory for the job log";
    return false;
  }
  if (!make_directories(directory_of(path), why)) return false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    *why = path + ": " + errno_text(errno);
    return false;
  }
  const std::string whole = line + "\n";
  ssize_t w;
  do {
    w = ::write(fd, whole.data(), whole.size());
  } while (w < 0 && errno == EINTR);
  const int err = errno;
  ::close(fd);
  if (w != static_cast<ssize_t>(whole.size())) {
    *why = path + ": " + (w < 0 ? errno_text(err) : std::string("written in part"));
    return false;
  }
  return true;
}

bool read_lines(const std::string& path, std::vector<std::string>* lines, std::string* why) {
  lines->clear();
  std::ifstream in(path);
  if (!in) {
    if (errno == ENOENT) return true;
    *why = path + ": " + errno_text(errno);
    return false;
  }
  std::string line;
  while (std::getline(in, line)) lines->push_back(line);
  if (in.bad()) {
    *why = path + ": read failed";
    return false;
  }
  return true;
}

std::unique_ptr<Host> make_command_host() {
  if (g_wake_pipe[0] < 0 && ::pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    g_wake_pipe[0] = g_wake_pipe[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A file-size limit fails the write (EFBIG) as a full disk does, rather than kill the command.
  signal(SIGXFSZ, SIG_IGN);
  return std::make_unique<CommandHost>();
}

int stop_signal() {
  return g_stop_signal;
}

}  // namespace platform
