// The zarnsim program from outside: started as a process, talked to over the
// pseudo-terminal whose path it prints.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "platform/raw_tty.h"
#include "support/real_wait.h"

// Runs zarnsim as a child process and checks its replies byte for byte. The constructor spawns it
// with its standard output on a pipe. line() takes a terminal path from that pipe, open_line()
// opens the path or the link to it, and send() and read_bytes() exchange frames over it. A test
// checks started() before it uses the object, and ends with stop(), whose status shows how the
// program exited. Reads give up after kPatienceMs, so a silent program yields a short or empty
// result.
extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kPatienceMs = 5000;  // bound on every wait for the other process

using testing_support::real_mono_ms;
using testing_support::wait_readable;

class Zarnsim {
 public:
  // If the pipe or the spawn fails, pid_ stays or becomes -1 and started() tells the test. The
  // arguments are taken by value because argv points into their writable storage, which must last
  // until posix_spawn returns.
  explicit Zarnsim(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) return;
    out_ = fds[0];
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    const std::string prog = ZARNXU_BINARY_DIR "/zarnsim";
    std::vector<char*> argv{const_cast<char*>(prog.c_str())};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, prog.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The parent has to drop its write end: while it stays open, the pipe never reports its end,
    // and line() would sit out the whole deadline after the child is gone.
    close(fds[1]);
  }
  ~Zarnsim() {
    // True only when a test returned early, say on a failed ASSERT, without calling stop(). The
    // child is then killed and reaped.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  bool started() const { return pid_ > 0; }

  // The next line it prints, "" when none comes in time.
  std::string line() {
    std::string s;
    const int64_t deadline = real_mono_ms() + kPatienceMs;
    char c;
    // One byte at a time, so nothing after the newline is consumed: a later path stays in the pipe
    // for the next call. Text cut off before its newline counts as no line.
    while (wait_readable(out_, deadline) && read(out_, &c, 1) == 1) {
      if (c == '\n') return s;
      s += c;
    }
    return "";
  }

  // Asks it to stop and returns its exit status (-1 when it did not exit normally).
  int stop() {
    kill(pid_, SIGTERM);
    int status = 0;
    const pid_t r = waitpid(pid_, &status, 0);
    // Once reaped, the number may belong to another process, so the destructor must not signal it.
    pid_ = -1;
    return r > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// Opens the line as the transfer program would: raw, 19200 baud 8N2.
int open_line(const std::string& path) {
  // O_NOCTTY keeps the terminal from becoming the test's controlling one. O_NONBLOCK makes a read
  // without data fail with EAGAIN, which read_bytes() retries until its deadline.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  platform::set_raw_line(fd);
  return fd;
}

// Reads until `n` bytes came, the line ended, or the patience ran out.
Bytes read_bytes(int fd, size_t n, bool* line_ended = nullptr) {
  Bytes got;
  const int64_t deadline = real_mono_ms() + kPatienceMs;
  short rev = 0;
  while (got.size() < n && wait_readable(fd, deadline, &rev)) {
    uint8_t buf[1024];
    // Never asks for more than is still missing, so surplus bytes stay in the terminal for the
    // next call.
    const ssize_t r = read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (r > 0) {
      got.insert(got.end(), buf, buf + r);
    } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
      // A hang-up shows as a read of 0 or as an error other than these two. A time-out leaves the
      // flag alone, so the caller must set it to false first.
      if (line_ended != nullptr) *line_ended = true;
      break;
    }
  }
  return got;
}

void send(int fd, const Bytes& b) {
  // A failed ASSERT returns from this function only; the test that called it goes on.
  ASSERT_EQ(write(fd, b.data(), b.size()), ssize_t(b.size()));
}

std::string link_target(const std::string& link) {
  char buf[PATH_MAX];
  const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

TEST(ZarnsimProgram, AnswersOnItsPseudoTerminalAndSavesMemoryWhenStopped) {
  const std::string dir = testing::TempDir();
  const std::string link = dir + "zarnsim_test_line";
  const std::string ram = dir + "zarnsim_test_ram.bin";
  unlink(link.c_str());
  unlink(ram.c_str());
  Zarnsim sim({"--ram-kb", "640", "--save-ram", ram, "--link", link});
  ASSERT_TRUE(sim.started()) << "build the zarnsim target first";
  const std::string path = sim.line();
  ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
  EXPECT_EQ(link_target(link), path);

  const int fd = open_line(link);
  ASSERT_GE(fd, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B19200);
  EXPECT_EQ(t.c_cflag & (CSIZE | CSTOPB | PARENB), tcflag_t(CS8 | CSTOPB));

  send(fd, {0x01, 0x02, 0x00, 0x03, 0x03});
  // The last byte of these frames is the XOR of the bytes from the fourth on: 0x03 ^ 0x80 ^ 0x02 ^
  // 0x60 = 0xE1.
  EXPECT_EQ(read_bytes(fd, 11), (Bytes{1, 8, 0, 3, 0x80, 0x02, 0x00, 0x00, 0x00, 0x60, 0xE1}));

  // Write 4 bytes at 0000:0010 in the basic set.
  send(fd, {0x01, 0x0C, 0x00, 0x02, 0x10, 0x00, 0x00, 0x00, 0x04, 0x00, 0xDE, 0xAD, 0xBE, 0xEF,
            0x02 ^ 0x10 ^ 0x04 ^ 0xDE ^ 0xAD ^ 0xBE ^ 0xEF});
  EXPECT_EQ(read_bytes(fd, 1), Bytes{0x06});
  close(fd);

  // Must come before the checks below: stop() returns after the process has ended, so the link and
  // the memory file are in their final state.
  EXPECT_EQ(sim.stop(), 0);
  struct stat st {};
  // lstat looks at the link itself. stat would follow it and also fail on a link left dangling,
  // hiding the leftover.
  EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link goes with the program";
  std::FILE* f = std::fopen(ram.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // One byte more than expected, so a file that is too long reads as 655361 bytes and fails the
  // size check instead of passing truncated.
  Bytes saved(640 * 1024 + 1);
  saved.resize(std::fread(saved.data(), 1, saved.size(), f));
  std::fclose(f);
  ASSERT_EQ(saved.size(), 640u * 1024);
  EXPECT_EQ(Bytes(saved.begin() + 0x10, saved.begin() + 0x14), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
  unlink(ram.c_str());
}

TEST(ZarnsimProgram, AHangUpCutsTheReplyAndTheLinkLeadsToAFreshLine) {
  const std::string link = testing::TempDir() + "zarnsim_test_hangup";
  unlink(link.c_str());
  Zarnsim sim({"--fault", "hangup:1", "--link", link});
  ASSERT_TRUE(sim.started()) << "build the zarnsim target first";
  const std::string first = sim.line();
  ASSERT_FALSE(first.empty());

  const int fd = open_line(link);
  ASSERT_GE(fd, 0);
  // Read 512 bytes at 6000:0000: the reply is cut after half of its 523 bytes.
  send(fd, {0x01, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x60, 0x00, 0x02, 0x01 ^ 0x60 ^ 0x02});
  bool ended = false;
  // Asks for the full reply so that only the hang-up can end the read early; 523 / 2 rounds down
  // to 261.
  const Bytes part = read_bytes(fd, 523, &ended);
  EXPECT_TRUE(ended) << "the line hangs up";
  EXPECT_EQ(part.size(), 261u);
  close(fd);

  const std::string second = sim.line();
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(link_target(link), second);
  const int again = open_line(link);
  ASSERT_GE(again, 0);
  send(again, {0x01, 0x02, 0x00, 0x03, 0x03});
  EXPECT_EQ(read_bytes(again, 11).size(), 11u);
  close(again);
  EXPECT_EQ(sim.stop(), 0);
}

// Every fault kind by its name; a name it does not know is refused before it starts.
TEST(ZarnsimProgram, FaultKindsByNameAndJunkOnItsOwnClock) {
  // Runs the program to its end and returns its exit status, or -1. This waitpid has no deadline,
  // so the arguments must make the program exit by itself, hence the --help in each call.
  auto status_of = [](std::vector<std::string> args) {
    const std::string prog = ZARNXU_BINARY_DIR "/zarnsim";
    std::vector<char*> argv{const_cast<char*>(prog.c_str())};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int r = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    if (r != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  };
  for (const char* name : {"insert", "drop", "flip", "flip2", "insert-req", "drop-req", "flip-req",
                           "flip2-req", "nak-as-ack", "params", "double-ack", "page3"}) {
    EXPECT_EQ(status_of({"--fault", std::string(name) + ":p=0.5", "--help"}), 0) << name;
  }
  EXPECT_EQ(status_of({"--fault", "flip3:1", "--help"}), 2);
  EXPECT_EQ(status_of({"--junk-every", "0", "--help"}), 2);

  Zarnsim sim({"--fault", "double-ack:1", "--junk-every", "1000"});
  ASSERT_TRUE(sim.started());
  const int fd = open_line(sim.line());
  ASSERT_GE(fd, 0);
  send(fd, {0x01, 0x0C, 0x00, 0x02, 0x10, 0x00, 0x00, 0x00, 0x04, 0x00, 0xDE, 0xAD, 0xBE, 0xEF,
            0x02 ^ 0x10 ^ 0x04 ^ 0xDE ^ 0xAD ^ 0xBE ^ 0xEF});
  EXPECT_EQ(read_bytes(fd, 2), (Bytes{0x06, 0x06}));
  const int64_t start = real_mono_ms();
  const Bytes junk = read_bytes(fd, 2);  // a second apart, whatever the frames do
  // The first junk byte may come at any moment after `start`, but the second follows a full 1000
  // ms interval later; 900 leaves some slack.
  EXPECT_GE(real_mono_ms() - start, 900);
  ASSERT_EQ(junk.size(), 2u);
  // Junk must not look like a frame start (0x01) or the acknowledgement read above (0x06). int{b}
  // prints a failing byte as a number, not a character.
  for (uint8_t b : junk) EXPECT_TRUE(b != 0x01 && b != 0x06 && b != 0x15) << int{b};
  close(fd);
  EXPECT_EQ(sim.stop(), 0);
}

}  // namespace
