/*
 * Keeps small files beside the job log and reports failures as text that starts with the path
 * concerned. Reading checks type and size on the open descriptor before any memory is set aside
 * for the contents. Writing creates the directories first and then leaves the replacement to
 * place_bytes, turning the step that failed into a message.
 */
#include "platform/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/command_host.h"
#include "platform/place_file.h"

namespace platform {
namespace {

std::string errno_text(int err) {
  return std::strerror(err);
}

bool make_directories(const std::string& dir, std::string* why) {
  // Starts at 1 to skip a leading slash and makes each parent before its child: "/a/bc" gives "/a"
  // at 2 and "/a/bc" at 5. EEXIST is the normal case.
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

// A descriptor closed on every way out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // False when the close reported an error (what the disk had not taken may be lost).
  bool close() {
    if (fd_ < 0) return true;
    const int r = ::close(fd_);
    // Cleared even when close fails, since Linux has released the number by then and a second
    // close could hit a descriptor opened since.
    fd_ = -1;
    return r == 0;
  }

 private:
  int fd_;
};

}  // namespace

std::string state_file_path(const std::string& name) {
  const std::string log = job_log_path();
  if (log.empty()) return "";
  return directory_of(log) + "/" + name;
}

bool read_state_file(const std::string& path, std::size_t max_bytes, std::vector<uint8_t>* bytes,
                     bool* missing, std::string* why) {
  bytes->clear();
  *missing = false;
  // With O_NOFOLLOW a symbolic link in the last place is an error, not a missing file.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) {
    *missing = errno == ENOENT;
    *why = path + ": " + errno_text(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = path + ": not a regular file";
    return false;
  }
  // Checked before the resize, so max_bytes also bounds the memory used.
  if (static_cast<uint64_t>(st.st_size) > max_bytes) {
    *why = path + ": larger than a journal can be";
    return false;
  }
  bytes->resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  // A read may return less than asked, so it goes on until the size seen by fstat is reached. An
  // end before that is a failure, and `bytes` must then not be used.
  while (got < bytes->size()) {
    const ssize_t r = ::read(fd.get(), bytes->data() + got, bytes->size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      *why = path + ": " + (r < 0 ? errno_text(errno) : std::string("shorter than it was"));
      return false;
    }
    got += static_cast<std::size_t>(r);
  }
  return true;
}

bool put_state_file(const std::string& path, const uint8_t* data, std::size_t n, std::string* why) {
  const std::string dir = directory_of(path);
  if (!make_directories(dir, why)) return false;
  PlaceTarget to;
  to.path = path;
  // The file name alone: "/s/z/j" with directory "/s/z" gives "j.new". The root directory already
  // ends in the slash, so nothing more is skipped there.
  to.scratch_name = path.substr(dir.size() + (dir == "/" ? 0 : 1)) + ".new";
  to.owner_only = true;
  const Placed placed = place_bytes(to, data, n);
  if (placed.ok()) return true;
  // The message names what the failed step worked on: the scratch file, the directory or the file
  // itself.
  const bool at_scratch =
      placed.step == PlaceStep::kCreateScratch || placed.step == PlaceStep::kWriteScratch;
  *why = (at_scratch                                 ? path + ".new"
          : placed.step == PlaceStep::kSyncDirectory ? dir
                                                     : path) +
         ": " + errno_text(placed.err);
  return false;
}

bool remove_state_file(const std::string& path, std::string* why) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  *why = path + ": " + errno_text(errno);
  return false;
}

}  // namespace platform
