#include "platform/place_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace platform {
namespace {

Placed failed(PlaceStep step, int err) {
  return Placed{step, err != 0 ? err : EIO};
}

// An open descriptor closed on every way out, unless it was closed before.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes it now: the error of a write the disk took late, else 0.
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return fd >= 0 && ::close(fd) != 0 && errno != EINTR ? errno : 0;
  }

 private:
  int fd_;
};

// Writes all `n` bytes: 0, or the host's error.
int write_all(int fd, const uint8_t* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return w < 0 ? errno : EIO;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

// The scratch file beside the target, made new for writing: its path in `*path`.
int create_scratch(const PlaceTarget& to, std::string* path) {
  const std::string& name = to.scratch_name;
  if (name.empty()) return (errno = ENAMETOOLONG, -1);
  *path = directory_of(to.path) + "/" + name;
  constexpr const char kUnique[] = "XXXXXX";
  if (name.size() >= sizeof kUnique - 1 &&
      name.compare(name.size() - (sizeof kUnique - 1), std::string::npos, kUnique) == 0) {
    std::vector<char> buf(path->begin(), path->end());
    buf.push_back('\0');
    const int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    *path = buf.data();
    // mkstemp makes the file for its owner alone; unless it is to stay so, the file placed is
    // as readable as any new one.
    if (!to.owner_only) {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      ::fchmod(fd, 0666 & ~mask);
    }
    return fd;
  }
  ::unlink(path->c_str());
  return ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                to.owner_only ? 0600 : 0666);
}

// Renames `from` onto `to`: 0, or the host's error (EEXIST when the name was taken and not to
// be replaced).
int rename_onto(const std::string& from, const std::string& to, bool replace) {
  if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  // A name that exists is refused: a file that appeared since the caller looked stays. Where
  // the file system knows no such rename (or link, as FAT), the check is made just before.
  int r = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
    r = ::link(from.c_str(), to.c_str());
    if (r == 0) {
      ::unlink(from.c_str());
    } else if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP) {
      struct stat st {};
      r = ::stat(to.c_str(), &st) == 0 ? (errno = EEXIST, -1) : ::rename(from.c_str(), to.c_str());
    }
  }
  return r == 0 ? 0 : errno;
}

Placed renamed_into_place(const std::string& from, const PlaceTarget& to) {
  if (const int err = rename_onto(from, to.path, to.replace); err != 0)
    return failed(err == EEXIST && !to.replace ? PlaceStep::kTaken : PlaceStep::kRename, err);
  // The name too must survive a power cut: the directory that now holds it goes on the disk.
  const Fd dir(::open(directory_of(to.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return failed(PlaceStep::kSyncDirectory, errno);
  // A file system that cannot sync a directory (EINVAL) has nothing more to make durable.
  if (::fsync(dir.get()) != 0 && errno != EINVAL) return failed(PlaceStep::kSyncDirectory, errno);
  return Placed{};
}

// Writes the scratch file through `fill` (0 or the failure), puts it on the disk and renames
// it into place; the scratch file is removed on every failure.
template <typename Fill>
Placed through_scratch(const PlaceTarget& to, Fill fill) {
  std::string scratch;
  Fd out(create_scratch(to, &scratch));
  if (out.get() < 0) return failed(PlaceStep::kCreateScratch, errno);
  Placed p = fill(out.get());
  if (p.ok() && ::fsync(out.get()) != 0 && errno != EINVAL)
    p = failed(PlaceStep::kWriteScratch, errno);
  if (const int err = out.close(); p.ok() && err != 0) p = failed(PlaceStep::kWriteScratch, err);
  if (p.ok()) p = renamed_into_place(scratch, to);
  // After a good rename the scratch name is gone already (or, after a failed directory sync,
  // may name another program's file): only a scratch file that is still ours is removed.
  if (!p.ok() && p.step != PlaceStep::kSyncDirectory) ::unlink(scratch.c_str());
  return p;
}

Placed copy_from(int out, const std::string& source) {
  const Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return failed(PlaceStep::kOpenSource, errno);
  off_t left = ::lseek(in.get(), 0, SEEK_END);
  if (left < 0 || ::lseek(in.get(), 0, SEEK_SET) != 0)
    return failed(PlaceStep::kSourceLength, errno);
  std::vector<uint8_t> piece(64 * 1024);
  while (left > 0) {
    const ssize_t got = ::read(in.get(), piece.data(),
                               static_cast<std::size_t>(std::min<off_t>(left, piece.size())));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return failed(PlaceStep::kReadSource, got < 0 ? errno : EIO);
    if (const int err = write_all(out, piece.data(), static_cast<std::size_t>(got)); err != 0)
      return failed(PlaceStep::kWriteScratch, err);
    left -= got;
  }
  return Placed{};
}

}  // namespace

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Placed place_bytes(const PlaceTarget& to, const uint8_t* data, std::size_t n) {
  return through_scratch(to, [&](int out) {
    const int err = write_all(out, data, n);
    return err == 0 ? Placed{} : failed(PlaceStep::kWriteScratch, err);
  });
}

Placed place_file(const PlaceTarget& to, const std::string& source, bool may_rename) {
  if (may_rename) {
    Placed p = renamed_into_place(source, to);
    // Another file system: the file is copied instead.
    if (p.step != PlaceStep::kRename || p.err != EXDEV) return p;
  }
  Placed p = through_scratch(to, [&](int out) { return copy_from(out, source); });
  if (p.ok()) ::unlink(source.c_str());
  return p;
}

}  // namespace platform
