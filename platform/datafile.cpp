#include "platform/datafile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/machine.h"

namespace platform::datafile {
namespace {

bool lookup_on() {
  return machine().installed_lookup;
}

bool is_regular_file(const char* host_path) {
  struct stat st {};
  return ::stat(host_path, &st) == 0 && S_ISREG(st.st_mode);
}

// `dir` + "/" + `name` into out; false when it does not fit.
bool join(const char* dir, const char* name, char* out, std::size_t out_size) {
  const int len = std::snprintf(out, out_size, "%s/%s", dir, name);
  return len > 0 && static_cast<std::size_t>(len) < out_size;
}

// Directory of the running executable, without a trailing slash.
bool executable_dir(char* out, std::size_t out_size) {
  if (out_size < 2) return false;
  const ssize_t len = ::readlink("/proc/self/exe", out, out_size - 1);
  if (len <= 0 || static_cast<std::size_t>(len) >= out_size - 1) return false;
  out[len] = '\0';
  char* slash = std::strrchr(out, '/');
  if (slash == nullptr) return false;
  if (slash == out)
    slash[1] = '\0';  // the executable lies in "/"
  else
    *slash = '\0';
  return true;
}

}  // namespace

bool installed_path(const char* name, char* out, std::size_t out_size) {
  if (!lookup_on() || name == nullptr || out == nullptr || out_size == 0) return false;
  char dir[4096];
  if (executable_dir(dir, sizeof dir)) {
    if (join(dir, name, out, out_size) && is_regular_file(out)) return true;
#ifdef ZARNXU_DATADIR_FROM_BIN
    // The install's data directory, found from the program's own place so that any prefix,
    // a staging root and a moved tree all work.
    char data_dir[4096];
    if (join(dir, ZARNXU_DATADIR_FROM_BIN, data_dir, sizeof data_dir) &&
        join(data_dir, name, out, out_size) && is_regular_file(out))
      return true;
#endif
  }
  out[0] = '\0';
  return false;
}

long read_installed(const char* name, void* buf, std::size_t n, int* error_number) {
  char file[4096];
  if (!installed_path(name, file, sizeof file)) return -1;
  const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t got;
  do {
    got = ::read(fd, buf, n);
  } while (got < 0 && errno == EINTR);
  const int saved = errno;
  ::close(fd);
  if (got < 0) {
    if (error_number != nullptr) *error_number = saved;
    return -2;
  }
  return static_cast<long>(got);
}

int search_directories(char (*rows)[80], int max) {
  int n = 0;
  auto add = [&](const char* dir) {
    if (n >= max) return;
    std::snprintf(rows[n++], sizeof rows[0], "%.79s", dir);
  };
  char dir[4096];
  if (::getcwd(dir, sizeof dir) != nullptr) add(dir);
  if (lookup_on() && executable_dir(dir, sizeof dir)) {
    add(dir);
#ifdef ZARNXU_DATADIR_FROM_BIN
    char data_dir[4096];
    if (join(dir, ZARNXU_DATADIR_FROM_BIN, data_dir, sizeof data_dir)) {
      char full[4096];
      // The install's directory by its plain name, not as bin/../share.
      add(::realpath(data_dir, full) != nullptr ? full : data_dir);
    }
#endif
  }
  return n;
}

void set_installed_lookup(bool on) {
  machine().installed_lookup = on;
}

}  // namespace platform::datafile
