// DOS drives, paths, files and directory searches on the host's file system.
#include "platform/dosfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace platform::dos {
namespace {

constexpr int kDrives = 26;
constexpr int kDriveC = 2;
constexpr int kFirstHandle = 5;  // DOS hands out 5 first: 0-4 are the standard devices
constexpr int kMaxFiles = 16;
constexpr int kMaxSearches = 8;

struct Drive {
  bool valid = false;
  std::string root;              // absolute host directory, no trailing slash except "/"
  std::vector<std::string> cwd;  // current directory below the root, names as on disk
};

class FileTable {
 public:
  FileTable() { fds_.fill(-1); }
  ~FileTable() {
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  // The handle for a newly opened descriptor, or -1 when every slot is taken.
  int add(int fd) {
    for (std::size_t i = 0; i < fds_.size(); ++i) {
      if (fds_[i] < 0) {
        fds_[i] = fd;
        return kFirstHandle + static_cast<int>(i);
      }
    }
    return -1;
  }
  bool full() const {
    for (int fd : fds_) {
      if (fd < 0) return false;
    }
    return true;
  }
  int fd(int handle) const {
    const int i = handle - kFirstHandle;
    if (i < 0 || i >= kMaxFiles) return -1;
    return fds_[static_cast<std::size_t>(i)];
  }
  // Gives up the slot; returns its descriptor (-1 when the handle was not open).
  int take(int handle) {
    const int fd_was = fd(handle);
    if (fd_was >= 0) fds_[static_cast<std::size_t>(handle - kFirstHandle)] = -1;
    return fd_was;
  }

 private:
  std::array<int, kMaxFiles> fds_{};
};

struct Search {
  uint32_t id = 0;  // 0 = free
  DIR* dir = nullptr;
  std::string pattern;
};

// The emulated DOS: its drives, its handles and searches, and its last error. One for the
// process, as the DOS of a machine is.
struct Dos {
  std::array<Drive, kDrives> drives;
  bool initialized = false;
  FileTable files;
  std::array<Search, kMaxSearches> searches;
  uint32_t search_serial = 0;
  Error error = Error::kNone;
  // The system's error number behind the last failure (0 when it had none), for its words.
  int pending_errno = 0;
  int error_errno = 0;
};
Dos g_dos;

Error fail(Error e) {
  g_dos.error = e;
  g_dos.error_errno = g_dos.pending_errno;
  g_dos.pending_errno = 0;
  return e;
}

// ---------------------------------------------------------------------------------------
// Drives

void ensure_drives() {
  if (!g_dos.initialized) init_drives();
}

std::vector<std::string> split_host(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    std::size_t j = i;
    while (j < path.size() && path[j] != '/') ++j;
    if (j > i) parts.emplace_back(path.substr(i, j - i));
    i = j;
  }
  return parts;
}

std::string start_directory() {
  std::vector<char> buf(PATH_MAX + 1);
  for (;;) {
    if (getcwd(buf.data(), buf.size()) != nullptr) return std::string(buf.data());
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
}

// An absolute host directory with "." and ".." worked out textually and no trailing slash.
std::string normal_root(std::string_view setting, const std::string& start) {
  std::string full;
  if (setting.empty() || setting.front() != '/') {
    full = start;
    full += '/';
  }
  full += setting;
  std::vector<std::string> out;
  for (auto& part : split_host(full)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(std::move(part));
  }
  std::string root;
  for (const auto& part : out) root += "/" + part;
  return root.empty() ? std::string("/") : root;
}

std::string join(const std::string& dir, std::string_view name) {
  std::string p = dir;
  if (p.empty() || p.back() != '/') p += '/';
  p += name;
  return p;
}

// The host path of a directory below a drive's root; kPathTooLong when it would not fit.
Error host_of(const Drive& d, const std::vector<std::string>& parts, std::string& out) {
  out = d.root;
  for (const auto& part : parts) out = join(out, part);
  if (out.size() >= PATH_MAX) return Error::kPathTooLong;
  return Error::kNone;
}

// ---------------------------------------------------------------------------------------
// Errors

Error from_errno(int e, Error otherwise) {
  g_dos.pending_errno = e;
  switch (e) {
    case ENOENT:
      return Error::kFileNotFound;
    case ENOTDIR:
    case ELOOP:
      return Error::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    case ENOTEMPTY:
      return Error::kAccessDenied;
    case EEXIST:
      return Error::kFileExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Error::kDiskFull;
    case EXDEV:
      return Error::kNotSameDevice;
    case ENAMETOOLONG:
      return Error::kPathTooLong;
    case EMFILE:
    case ENFILE:
      return Error::kTooManyOpenFiles;
    default:
      return otherwise;
  }
}

// ---------------------------------------------------------------------------------------
// Path resolution

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool is_sep(char c) {
  return c == '\\' || c == '/';
}

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Splits off an "X:" prefix; returns the drive (0 = A:) and leaves the rest in `rest`.
int drive_of(std::string_view dos_path, std::string_view& rest) {
  if (dos_path.size() >= 2 && dos_path[1] == ':' && is_letter(dos_path[0])) {
    rest = dos_path.substr(2);
    return ascii_lower(dos_path[0]) - 'a';
  }
  rest = dos_path;
  return current_disk();
}

bool is_dir(const std::string& host) {
  struct stat st {};
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

enum class Want { kAny, kDirectory };

// The name on disk of `comp` inside host directory `parent`: the exact name when it exists
// (as a directory where one is wanted), else the first in byte order of the names equal to
// it without regard to case. Leaves `found` false when there is none.
Error match_component(const std::string& parent, std::string_view comp, Want want,
                      std::string& name, bool& found) {
  found = false;
  const std::string exact = join(parent, comp);
  if (exact.size() >= PATH_MAX) return Error::kPathTooLong;
  struct stat st {};
  if (::stat(exact.c_str(), &st) == 0 && (want == Want::kAny || S_ISDIR(st.st_mode))) {
    name.assign(comp);
    found = true;
    return Error::kNone;
  }
  DIR* dir = ::opendir(parent.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR) return Error::kPathNotFound;
    return Error::kNone;  // not listable: the name stays as given and the host decides
  }
  const int dfd = ::dirfd(dir);
  while (const dirent* ent = ::readdir(dir)) {
    std::string_view entry(ent->d_name);
    if (entry == "." || entry == ".." || !same_ignoring_case(entry, comp)) continue;
    if (want == Want::kDirectory &&
        (::fstatat(dfd, ent->d_name, &st, 0) != 0 || !S_ISDIR(st.st_mode))) {
      continue;
    }
    if (!found || entry < std::string_view(name)) {
      name.assign(entry);
      found = true;
    }
  }
  ::closedir(dir);
  return Error::kNone;
}

// kNameAsGiven: for messages, directories that do not exist keep their names as given too.
enum class Final { kKeepIfMissing, kExistingDirectory, kNameAsGiven };

struct Resolved {
  int drive = 0;
  std::string host;
};

Error resolve(std::string_view dos_path, Resolved& out, Final final = Final::kKeepIfMissing) {
  ensure_drives();
  std::string_view rest;
  out.drive = drive_of(dos_path, rest);
  if (!drive_valid(out.drive)) return Error::kInvalidDrive;
  const Drive& d = g_dos.drives[static_cast<std::size_t>(out.drive)];

  std::vector<std::string> parts;
  if (rest.empty() || !is_sep(rest.front())) parts = d.cwd;

  // Components, with "." and ".." worked out as DOS does.
  std::vector<std::string_view> comps;
  for (std::size_t i = 0; i < rest.size();) {
    while (i < rest.size() && is_sep(rest[i])) ++i;
    std::size_t j = i;
    while (j < rest.size() && !is_sep(rest[j])) ++j;
    if (j > i) comps.push_back(rest.substr(i, j - i));
    i = j;
  }

  std::string dir;
  bool missing = false;  // a directory on the way does not exist (only with kNameAsGiven)
  for (std::size_t k = 0; k < comps.size(); ++k) {
    std::string_view comp = comps[k];
    if (comp == ".") continue;
    if (comp == "..") {
      if (parts.empty()) return Error::kPathNotFound;  // nothing lies above a drive's root
      parts.pop_back();
      continue;
    }
    if (comp.find('\0') != std::string_view::npos) return Error::kPathNotFound;
    if (comp.size() > NAME_MAX) return Error::kPathTooLong;
    const bool last = k + 1 == comps.size();
    const Want want = (!last || final == Final::kExistingDirectory) ? Want::kDirectory : Want::kAny;
    if (missing) {
      parts.emplace_back(comp);
      continue;
    }
    if (Error e = host_of(d, parts, dir); e != Error::kNone) return e;
    std::string name;
    bool found = false;
    if (Error e = match_component(dir, comp, want, name, found); e != Error::kNone) return e;
    if (!found) {
      if (want == Want::kDirectory && final != Final::kNameAsGiven) return Error::kPathNotFound;
      missing = want == Want::kDirectory;
      name.assign(comp);  // a name that does not exist yet keeps the form it was given in
    }
    parts.push_back(std::move(name));
  }
  if (Error e = host_of(d, parts, out.host); e != Error::kNone) return e;
  if (final == Final::kExistingDirectory && !is_dir(out.host)) return Error::kPathNotFound;
  return Error::kNone;
}

// ---------------------------------------------------------------------------------------
// Handles

// Opens an ordinary file and gives it a handle. O_NONBLOCK keeps a FIFO from stalling the
// open; it has no effect on the ordinary files that are let through.
int open_host(const std::string& host, int flags, Error otherwise) {
  if (g_dos.files.full()) return (fail(Error::kTooManyOpenFiles), -1);
  int fd;
  do {
    fd = ::open(host.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return (fail(from_errno(errno, otherwise)), -1);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return (fail(Error::kAccessDenied), -1);
  }
  const int handle = g_dos.files.add(fd);
  if (handle < 0) {
    ::close(fd);
    return (fail(Error::kTooManyOpenFiles), -1);
  }
  return handle;
}

// ---------------------------------------------------------------------------------------
// Searches

void end_search(Search& s) {
  if (s.dir != nullptr) ::closedir(s.dir);
  s.dir = nullptr;
  s.id = 0;
  s.pattern.clear();
}

Search* search_of(uint32_t id) {
  if (id == 0) return nullptr;
  Search& s = g_dos.searches[id % kMaxSearches];
  return s.id == id ? &s : nullptr;
}

// A free slot, or the oldest open search when none is free.
Search& new_search() {
  Search* oldest = nullptr;
  for (auto& s : g_dos.searches) {
    if (s.id == 0) {
      oldest = &s;
      break;
    }
    if (oldest == nullptr || s.id < oldest->id) oldest = &s;
  }
  end_search(*oldest);
  const auto slot = static_cast<uint32_t>(oldest - g_dos.searches.data());
  // Ids grow with every search and remember their slot, so a stale record never continues
  // somebody else's search.
  ++g_dos.search_serial;
  oldest->id = g_dos.search_serial * kMaxSearches + slot;
  return *oldest;
}

bool advance(Search& s, FindRecord* rec) {
  const int dfd = ::dirfd(s.dir);
  errno = 0;
  while (const dirent* ent = ::readdir(s.dir)) {
    std::string_view name(ent->d_name);
    if (name.empty() || name.front() == '.') continue;  // hidden, and "." / ".."
    if (name.size() >= sizeof rec->name || !name_matches(s.pattern, name)) continue;
    struct stat st {};
    if (::fstatat(dfd, ent->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    std::memcpy(rec->name, name.data(), name.size());
    rec->name[name.size()] = '\0';
    rec->size = static_cast<uint64_t>(st.st_size);
    return true;
  }
  fail(errno != 0 ? from_errno(errno, Error::kReadFault) : Error::kNoMoreFiles);
  end_search(s);
  rec->search = 0;
  return false;
}

// One part (name or extension) of a DOS wildcard match.
bool part_matches(std::string_view pat, std::string_view s) {
  std::size_t j = 0;
  for (char p : pat) {
    if (p == '*') return true;
    if (p == '?') {
      if (j < s.size()) ++j;
      continue;
    }
    if (j >= s.size() || ascii_lower(p) != ascii_lower(s[j])) return false;
    ++j;
  }
  return j == s.size();
}

void split_ext(std::string_view s, std::string_view& base, std::string_view& ext) {
  const std::size_t dot = s.rfind('.');
  if (dot == std::string_view::npos) {
    base = s;
    ext = {};
  } else {
    base = s.substr(0, dot);
    ext = s.substr(dot + 1);
  }
}

}  // namespace

// -----------------------------------------------------------------------------------------

Error last_error() {
  return g_dos.error;
}

void init_drives() {
  g_dos.initialized = true;
  const std::string start = start_directory();
  for (auto& d : g_dos.drives) d = Drive{};

  Drive& c = g_dos.drives[kDriveC];
  c.valid = true;
  // Built from a character: assigning the literal trips a false -Wrestrict in GCC 12 at -O3
  // (GCC bug 105329).
  c.root.assign(1, '/');
  // A start directory that cannot be named (removed, unreachable) leaves C: at its root.
  if (!start.empty() && start.front() == '/') c.cwd = split_host(start);

  for (int i = 0; i < kDrives; ++i) {
    std::array<char, 32> var_upper{}, var_lower{};
    std::snprintf(var_upper.data(), var_upper.size(), "ZARNXU_DRIVE_%c", 'A' + i);
    std::snprintf(var_lower.data(), var_lower.size(), "ZARNXU_DRIVE_%c", 'a' + i);
    const char* value = std::getenv(var_upper.data());
    if (value == nullptr || *value == '\0') value = std::getenv(var_lower.data());
    if (value == nullptr || *value == '\0') continue;
    Drive& d = g_dos.drives[static_cast<std::size_t>(i)];
    d.valid = true;
    d.root = normal_root(value, start.empty() ? std::string("/") : start);
    d.cwd.clear();
  }
}

int current_disk() {
  return kDriveC;
}

bool drive_valid(int drive) {
  ensure_drives();
  return drive >= 0 && drive < kDrives && g_dos.drives[static_cast<std::size_t>(drive)].valid;
}

std::string host_path(std::string_view dos_path) {
  Resolved r;
  if (Error e = resolve(dos_path, r); e != Error::kNone) return (fail(e), std::string());
  return r.host;
}

std::string host_path_as_named(std::string_view dos_path) {
  Resolved r;
  if (resolve(dos_path, r, Final::kNameAsGiven) != Error::kNone) return std::string();
  return r.host;
}

bool directory_exists(std::string_view dos_dir) {
  Resolved r;
  return resolve(dos_dir, r, Final::kExistingDirectory) == Error::kNone;
}

void note_host_failure(int err) {
  fail(from_errno(err, Error::kAccessDenied));
}

std::string last_error_reason() {
  if (g_dos.error_errno != 0) return std::strerror(g_dos.error_errno);
  switch (g_dos.error) {
    case Error::kFileNotFound:
    case Error::kPathNotFound:
      return std::strerror(ENOENT);
    case Error::kAccessDenied:
      return std::strerror(EACCES);
    case Error::kInvalidDrive:
      return "No such drive";
    case Error::kNotSameDevice:
      return std::strerror(EXDEV);
    case Error::kWriteFault:
    case Error::kReadFault:
      return std::strerror(EIO);
    case Error::kFileExists:
      return std::strerror(EEXIST);
    case Error::kDiskFull:
      return std::strerror(ENOSPC);
    case Error::kPathTooLong:
      return std::strerror(ENAMETOOLONG);
    case Error::kTooManyOpenFiles:
      return std::strerror(EMFILE);
    default:
      return "DOS error " + std::to_string(static_cast<int>(g_dos.error));
  }
}

bool current_directory(int drive, char* out, std::size_t out_size) {
  if (!drive_valid(drive)) return (fail(Error::kInvalidDrive), false);
  const Drive& d = g_dos.drives[static_cast<std::size_t>(drive)];
  std::string host;
  if (Error e = host_of(d, d.cwd, host); e != Error::kNone) return (fail(e), false);
  if (!is_dir(host)) return (fail(Error::kPathNotFound), false);
  std::string text;
  for (const auto& part : d.cwd) {
    if (!text.empty()) text += '\\';
    text += part;
  }
  if (out == nullptr || text.size() >= out_size) return (fail(Error::kPathTooLong), false);
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

int open(std::string_view dos_path, OpenMode mode) {
  Resolved r;
  if (Error e = resolve(dos_path, r); e != Error::kNone) return (fail(e), -1);
  int flags;
  switch (mode) {
    case kRead:
      flags = O_RDONLY;
      break;
    case kWrite:
      flags = O_WRONLY;
      break;
    case kReadWrite:
      flags = O_RDWR;
      break;
    default:
      return (fail(Error::kInvalidFunction), -1);
  }
  return open_host(r.host, flags, Error::kAccessDenied);
}

int create(std::string_view dos_path) {
  Resolved r;
  if (Error e = resolve(dos_path, r); e != Error::kNone) return (fail(e), -1);
  return open_host(r.host, O_RDWR | O_CREAT | O_TRUNC, Error::kAccessDenied);
}

int create_new(std::string_view dos_path) {
  Resolved r;
  if (Error e = resolve(dos_path, r); e != Error::kNone) return (fail(e), -1);
  return open_host(r.host, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, Error::kAccessDenied);
}

namespace {

// Reads until `n` bytes are in or the file ends. A failure after some bytes gives those bytes
// when `keep_partial`, else -1.
long read_until_end(int handle, void* buf, std::size_t n, bool keep_partial) {
  const int fd = g_dos.files.fd(handle);
  if (fd < 0) return (fail(Error::kInvalidHandle), -1);
  auto* p = static_cast<uint8_t*>(buf);
  std::size_t got = 0;
  while (got < n) {
    const std::size_t chunk = std::min<std::size_t>(n - got, 1u << 30);
    const ssize_t r = ::read(fd, p + got, chunk);
    if (r < 0) {
      if (errno == EINTR) continue;
      fail(errno == EBADF ? Error::kAccessDenied : from_errno(errno, Error::kReadFault));
      return keep_partial && got > 0 ? static_cast<long>(got) : -1;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<long>(got);
}

}  // namespace

long read(int handle, void* buf, std::size_t n) {
  return read_until_end(handle, buf, n, true);
}

long read_fully(int handle, void* buf, std::size_t n) {
  return read_until_end(handle, buf, n, false);
}

long write(int handle, const void* buf, std::size_t n) {
  const int fd = g_dos.files.fd(handle);
  if (fd < 0) return (fail(Error::kInvalidHandle), -1);
  const auto* p = static_cast<const uint8_t*>(buf);
  std::size_t put = 0;
  while (put < n) {
    const std::size_t chunk = std::min<std::size_t>(n - put, 1u << 30);
    const ssize_t w = ::write(fd, p + put, chunk);
    if (w < 0) {
      if (errno == EINTR) continue;
      const Error e = errno == EBADF ? Error::kAccessDenied : from_errno(errno, Error::kWriteFault);
      fail(e);
      // A full disk keeps what fitted, as DOS does; anything else written in part still
      // tells the caller how far it got.
      if (e == Error::kDiskFull || put > 0) return static_cast<long>(put);
      return -1;
    }
    if (w == 0) {  // nothing moved and no reason given: the disk took no more
      fail(Error::kDiskFull);
      return static_cast<long>(put);
    }
    put += static_cast<std::size_t>(w);
  }
  return static_cast<long>(put);
}

long long seek(int handle, long long offset, int whence) {
  const int fd = g_dos.files.fd(handle);
  if (fd < 0) return (fail(Error::kInvalidHandle), -1);
  int how;
  switch (whence) {
    case 0:
      how = SEEK_SET;
      break;
    case 1:
      how = SEEK_CUR;
      break;
    case 2:
      how = SEEK_END;
      break;
    default:
      return (fail(Error::kInvalidFunction), -1);
  }
  const off_t pos = ::lseek(fd, static_cast<off_t>(offset), how);
  if (pos < 0)
    return (fail(errno == EINVAL ? Error::kInvalidFunction
                                 : from_errno(errno, Error::kInvalidFunction)),
            -1);
  return static_cast<long long>(pos);
}

bool flush(int handle) {
  const int fd = g_dos.files.fd(handle);
  if (fd < 0) return (fail(Error::kInvalidHandle), false);
  if (::fsync(fd) != 0 && errno != EINVAL) {
    return (fail(from_errno(errno, Error::kWriteFault)), false);
  }
  return true;
}

bool close(int handle) {
  const int fd = g_dos.files.take(handle);
  if (fd < 0) return (fail(Error::kInvalidHandle), false);
  // Linux frees the descriptor even when close reports an error (also on EINTR), so it is
  // never closed twice; a deferred write error still reaches the caller.
  if (::close(fd) != 0 && errno != EINTR) {
    return (fail(from_errno(errno, Error::kWriteFault)), false);
  }
  return true;
}

bool exists(std::string_view dos_path) {
  Resolved r;
  if (Error e = resolve(dos_path, r); e != Error::kNone) return (fail(e), false);
  struct stat st {};
  if (::stat(r.host.c_str(), &st) != 0) {
    return (fail(from_errno(errno, Error::kFileNotFound)), false);
  }
  if (!S_ISREG(st.st_mode)) return (fail(Error::kFileNotFound), false);
  return true;
}

bool read_only(std::string_view dos_path) {
  Resolved r;
  if (Error e = resolve(dos_path, r); e != Error::kNone) return (fail(e), false);
  struct stat st {};
  if (::stat(r.host.c_str(), &st) != 0)
    return (fail(from_errno(errno, Error::kFileNotFound)), false);
  return (st.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, r.host.c_str(), W_OK, AT_EACCESS) != 0;
}

bool remove(std::string_view dos_path) {
  Resolved r;
  if (Error e = resolve(dos_path, r); e != Error::kNone) return (fail(e), false);
  if (::unlink(r.host.c_str()) != 0) {
    return (fail(from_errno(errno, Error::kAccessDenied)), false);
  }
  return true;
}

bool rename(std::string_view from, std::string_view to) {
  Resolved a, b;
  if (Error e = resolve(from, a); e != Error::kNone) return (fail(e), false);
  if (Error e = resolve(to, b); e != Error::kNone) return (fail(e), false);
  if (a.drive != b.drive) return (fail(Error::kNotSameDevice), false);
  if (::rename(a.host.c_str(), b.host.c_str()) != 0) {
    const int err = errno;
    Error e = from_errno(err, Error::kAccessDenied);
    // ENOENT names the source when it is missing, else the target's directory.
    if (err == ENOENT && ::access(a.host.c_str(), F_OK) == 0) e = Error::kPathNotFound;
    return (fail(e), false);
  }
  return true;
}

bool flush_directory_of(std::string_view dos_path) {
  Resolved r;
  if (Error e = resolve(dos_path, r); e != Error::kNone) return (fail(e), false);
  const std::size_t slash = r.host.find_last_of('/');
  const std::string dir = slash == 0 ? std::string("/") : r.host.substr(0, slash);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return (fail(errno == ENOENT ? Error::kPathNotFound : from_errno(errno, Error::kPathNotFound)),
            false);
  // A file system that cannot sync a directory (EINVAL) has nothing more to make durable.
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  const int err = errno;
  ::close(fd);
  if (!ok) return (fail(from_errno(err, Error::kWriteFault)), false);
  return true;
}

uint32_t saturated_bytes(uint64_t blocks, uint64_t block_size) {
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(blocks, block_size, &bytes) || bytes >= 0xFFFFFFFFull) {
    return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(bytes);
}

namespace {
uint32_t free_bytes_of(const std::string& host) {
  struct statvfs vfs {};
  if (::statvfs(host.c_str(), &vfs) != 0) return (fail(from_errno(errno, Error::kPathNotFound)), 0);
  return saturated_bytes(static_cast<uint64_t>(vfs.f_bavail), static_cast<uint64_t>(vfs.f_frsize));
}
}  // namespace

uint32_t free_space(int drive_from_1) {
  const int drive = drive_from_1 == 0 ? current_disk() : drive_from_1 - 1;
  if (!drive_valid(drive)) return (fail(Error::kInvalidDrive), 0);
  const Drive& d = g_dos.drives[static_cast<std::size_t>(drive)];
  std::string host;
  // C: spans every host file system; the current directory is where the files go.
  if (host_of(d, d.cwd, host) != Error::kNone || !is_dir(host)) host = d.root;
  return free_bytes_of(host);
}

uint32_t free_space_at(std::string_view dos_dir) {
  Resolved r;
  if (Error e = resolve(dos_dir, r, Final::kExistingDirectory); e != Error::kNone) {
    return (fail(e), 0);
  }
  return free_bytes_of(r.host);
}

bool name_matches(std::string_view pattern, std::string_view name) {
  std::string_view pbase, pext, nbase, next;
  split_ext(pattern, pbase, pext);
  split_ext(name, nbase, next);
  return part_matches(pbase, nbase) && part_matches(pext, next);
}

bool find_first(std::string_view pattern, FindRecord* rec) {
  if (rec == nullptr) return (fail(Error::kInvalidFunction), false);
  find_close(rec);
  ensure_drives();

  // Directory part (with any drive prefix) and the name pattern after the last separator.
  std::string_view rest;
  const int drive = drive_of(pattern, rest);
  const std::size_t prefix = pattern.size() - rest.size();
  std::size_t sep = std::string_view::npos;
  for (std::size_t i = rest.size(); i-- > 0;) {
    if (is_sep(rest[i])) {
      sep = i;
      break;
    }
  }
  std::string_view dir_part = pattern.substr(0, prefix);
  std::string_view name_part = rest;
  std::string dir_text;
  if (sep != std::string_view::npos) {
    dir_text.assign(pattern.substr(0, prefix + sep));
    if (sep == 0) dir_text += '\\';  // "\*.pos": the root
    dir_part = dir_text;
    name_part = rest.substr(sep + 1);
  }
  if (!drive_valid(drive)) return (fail(Error::kInvalidDrive), false);

  Resolved r;
  if (Error e = resolve(dir_part, r, Final::kExistingDirectory); e != Error::kNone) {
    return (fail(e), false);
  }
  DIR* dir = ::opendir(r.host.c_str());
  if (dir == nullptr) return (fail(from_errno(errno, Error::kPathNotFound)), false);
  Search& s = new_search();
  s.dir = dir;
  s.pattern.assign(name_part);
  rec->search = s.id;
  return advance(s, rec);
}

bool find_next(FindRecord* rec) {
  if (rec == nullptr) return (fail(Error::kNoMoreFiles), false);
  Search* s = search_of(rec->search);
  if (s == nullptr) {
    rec->search = 0;
    return (fail(Error::kNoMoreFiles), false);
  }
  return advance(*s, rec);
}

void find_close(FindRecord* rec) {
  if (rec == nullptr) return;
  if (Search* s = search_of(rec->search)) end_search(*s);
  rec->search = 0;
}

Date today() {
  return platform::host().today();
}

}  // namespace platform::dos
