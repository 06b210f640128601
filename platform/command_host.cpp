#include "platform/command_host.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

namespace platform {
namespace {

std::string errno_text(int err) {
  return std::strerror(err);
}

// Makes every directory of `dir` that is missing, as mkdir -p does.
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

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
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
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      *why = "is a directory";
      return false;
    }
    if (!replace) {
      *why = "exists (--force replaces it)";
      return false;
    }
  }
  const std::string dir = directory_of(path);
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *why = "no such directory: " + dir;
    return false;
  }
  if (::access(dir.c_str(), W_OK) != 0) {
    *why = "the directory cannot be written: " + errno_text(errno);
    return false;
  }
  return true;
}

std::string job_log_path() {
  std::string base = setting("XDG_STATE_HOME");
  if (base.empty() || base[0] != '/') {
    std::string home = setting("HOME");
    if (home.empty()) {
      const passwd* pw = ::getpwuid(::getuid());
      if (pw != nullptr && pw->pw_dir != nullptr) home = pw->pw_dir;
    }
    if (home.empty()) return "";
    base = home + "/.local/state";
  }
  return base + "/zarnxu/jobs.jsonl";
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

}  // namespace platform
