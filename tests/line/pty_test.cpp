// The serial line over a real pseudo-terminal pair, with the simulated terminal serving the
// other side from a thread, and a host that really sleeps in poll().
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "line/framing.h"
#include "line/terminal_query.h"
#include "line/uart_ring.h"
#include "platform/host.h"
#include "platform/serial_tty.h"
#include "screens/query_screen.h"
#include "screens/transfer_messages.h"
#include "sim/pos_terminal.h"
#include "state/program_state.h"
#include "support/fake_host.h"
#include "support/labelled_texts.h"
#include "support/sim_link.h"

namespace {

int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Real clocks; keys from a script; every wait sleeps in poll() on the serial device.
class PollHost final : public platform::Host {
 public:
  PollHost() : previous_(platform::current_host()) { platform::set_host(this); }
  ~PollHost() override { platform::set_host(previous_); }
  PollHost(const PollHost&) = delete;
  PollHost& operator=(const PollHost&) = delete;

  int64_t mono_ms() override { return now_ms(); }
  int64_t calendar_seconds() override { return static_cast<int64_t>(std::time(nullptr)); }
  platform::Date today() override { return {1996, 3, 7}; }
  int poll_key() override {
    if (keys.empty() && on_idle) on_idle();
    if (keys.empty()) return 0;
    const int k = keys.front() & 0xFF;
    keys.pop_front();
    return k >= 128 ? -(256 - k) : k;
  }
  unsigned wait(int64_t deadline_ms, unsigned wake_on) override {
    for (;;) {
      ++loops;
      platform::SerialDevice* dev = platform::attached_serial();
      if (dev != nullptr) dev->service(0);
      unsigned ready = keys.empty() ? 0u : unsigned{platform::kWakeKey};
      if (dev != nullptr && dev->rx_ready()) ready |= platform::kWakeSerial;
      const int64_t now = now_ms();
      if ((ready & wake_on) != 0 || now >= deadline_ms) return ready;
      if ((wake_on & platform::kWakeKey) != 0 && keys.empty() && on_idle) {
        on_idle();
        if (!keys.empty()) continue;
      }
      pollfd p{-1, 0, 0};
      const int fd = dev != nullptr ? dev->fd() : -1;
      if (fd >= 0)
        p = pollfd{fd, static_cast<short>(POLLIN | (dev->want_write() ? POLLOUT : 0)), 0};
      if (fd < 0 && deadline_ms == platform::kNoDeadline) throw testing_support::ScriptExhausted{};
      const int64_t left = deadline_ms == platform::kNoDeadline ? 60000 : deadline_ms - now;
      ::poll(&p, fd >= 0 ? 1 : 0, static_cast<int>(std::min<int64_t>(left, 60000)));
      if (fd >= 0 && platform::attached_serial() == dev) dev->service(p.revents);
    }
  }
  void bell() override {}
  [[noreturn]] void exit_program(int status) override {
    platform::run_exit_hooks();
    throw testing_support::ProgramExit{status};
  }

  std::deque<int> keys;
  std::function<void()> on_idle;
  long loops = 0;

 private:
  platform::Host* previous_;
};

// The master side of a pseudo-terminal, served by a simulated terminal in a thread. The
// peer also keeps the slave open (so the pair lives and its settings can be read) but
// never reads from it.
class PtyPeer {
 public:
  explicit PtyPeer(const zsim::Options& options) : term_(options) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (name == nullptr) return;
    path_ = name;
    slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    tcgetattr(slave_, &original_);
    if (::pipe(stop_) != 0) return;
    thread_ = std::thread([this] { run(); });
  }
  ~PtyPeer() { stop(); }
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  bool ok() const { return thread_.joinable() && slave_ >= 0; }
  const std::string& path() const { return path_; }
  int slave() const { return slave_; }
  const termios& original() const { return original_; }
  // The terminal may be looked at once the peer has stopped.
  const zsim::PosTerminal& stop() {
    if (thread_.joinable()) {
      const char b = 1;
      if (::write(stop_[1], &b, 1) != 1) std::perror("stop");
      thread_.join();
    }
    close_pair();
    for (int& fd : stop_)
      if (fd >= 0) ::close(std::exchange(fd, -1));
    return term_;
  }

 private:
  void close_pair() {
    if (master_ >= 0) ::close(std::exchange(master_, -1));
    if (slave_ >= 0) ::close(std::exchange(slave_, -1));
  }
  void run() {
    std::vector<uint8_t> buf(4096);
    for (;;) {
      const int64_t now = now_ms();
      if (master_ >= 0) {
        const std::size_t n = term_.transmit(buf.data(), buf.size(), now);
        for (std::size_t done = 0; done < n;) {
          const ssize_t w = ::write(master_, buf.data() + done, n - done);
          if (w <= 0) break;
          done += static_cast<std::size_t>(w);
        }
        if (term_.hung_up()) close_pair();  // the adapter is pulled out
      }
      const int64_t next = term_.next_output_ms();
      const int timeout = next == zsim::PosTerminal::kNone
                              ? -1
                              : static_cast<int>(std::max<int64_t>(next - now, 0));
      pollfd p[2] = {{stop_[0], POLLIN, 0}, {master_, POLLIN, 0}};
      ::poll(p, master_ >= 0 ? 2 : 1, timeout);
      if (p[0].revents != 0) return;
      if (master_ >= 0 && (p[1].revents & POLLIN) != 0) {
        const ssize_t r = ::read(master_, buf.data(), buf.size());
        if (r > 0) term_.receive(buf.data(), static_cast<std::size_t>(r), now_ms());
      }
    }
  }

  zsim::PosTerminal term_;
  int master_ = -1;
  int slave_ = -1;
  int stop_[2] = {-1, -1};
  std::string path_;
  termios original_{};
  std::thread thread_;
};

class Pty : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    testing_support::reset_serial_state();
    texts_.install();
    com_port = 1;
    operation = 2;
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("zarnxu_pty_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // Messages wait for F8: press it and note the message.
    host.on_idle = [this] {
      std::string row24 = testing_support::row_text(24, 2, 20);
      while (!row24.empty() && row24.back() == ' ') row24.pop_back();
      if (testing_support::row_text(6, 2, 3) == "T35" && messages.size() < 20) {
        messages.push_back(row24);
        host.keys.push_back(190);
      }
    };
  }
  void TearDown() override {
    host.on_idle = nullptr;
    testing_support::reset_serial_state();
    ::unsetenv("ZARNXU_COM1");
    std::filesystem::remove_all(dir_);
    texts_.clear();
  }
  // ZARNXU_COM1 names a link, as a udev rule names an adapter; it can be pointed elsewhere.
  void point_com1_at(const std::string& target) {
    const std::filesystem::path link = dir_ / "com1";
    std::filesystem::remove(link);
    std::filesystem::create_symlink(target, link);
    ::setenv("ZARNXU_COM1", link.c_str(), 1);
  }

  PollHost host;
  // The full screen's line, its ports on their ttys, as the program keeps it.
  Line line_;
  Line::InForce line_in_force_{line_};
  std::vector<std::string> messages;
  std::filesystem::path dir_;

 private:
  testing_support::LabelledTexts texts_;
};

TEST_F(Pty, QueryRunsAt19200EightDataBitsTwoStopBits) {
  zsim::Options o;
  o.pace = true;  // replies at the real line rate
  PtyPeer peer(o);
  ASSERT_TRUE(peer.ok());
  ::setenv("ZARNXU_COM1", peer.path().c_str(), 1);

  const int64_t t0 = now_ms();
  ASSERT_EQ(read_pos_parameters(), 1);
  const int64_t took = now_ms() - t0;
  EXPECT_EQ(memory_size, 512);
  EXPECT_EQ(memory_start_adr, 0x60000);
  EXPECT_EQ(gv_read_cmd, 5);
  // Two paced exchanges of 5 + 11 and 5 + 21 bytes: about 24 ms on the line.
  EXPECT_LT(took, 250) << "each reply is taken as it arrives";

  termios t{};
  ASSERT_EQ(tcgetattr(peer.slave(), &t), 0);
  EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B19200));
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(t.c_cflag & (PARENB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  int excl = 0;
  ASSERT_EQ(ioctl(peer.slave(), TIOCGEXCL, &excl), 0);
  EXPECT_EQ(excl, 1) << "exclusive while the program holds it";

  // At exit the device gets its own settings back and exclusive mode is released.
  platform::run_exit_hooks();
  ASSERT_EQ(tcgetattr(peer.slave(), &t), 0);
  EXPECT_EQ(t.c_lflag, peer.original().c_lflag);
  EXPECT_EQ(t.c_cflag, peer.original().c_cflag);
  EXPECT_EQ(t.c_iflag, peer.original().c_iflag);
  ASSERT_EQ(ioctl(peer.slave(), TIOCGEXCL, &excl), 0);
  EXPECT_EQ(excl, 0);

  const zsim::PosTerminal& term = peer.stop();
  EXPECT_EQ(term.counters().queries, 2);  // asked twice, the replies compared
  EXPECT_EQ(term.counters().version_queries, 1);
}

TEST_F(Pty, BlocksFollowEachOtherWithoutAPollingInterval) {
  PtyPeer peer(zsim::Options{});
  ASSERT_TRUE(peer.ok());
  ::setenv("ZARNXU_COM1", peer.path().c_str(), 1);
  ASSERT_EQ(check_com_port(1), 1);
  operation = 2;
  constexpr int kBlocks = 100;
  const int64_t t0 = now_ms();
  for (int i = 0; i < kBlocks; ++i) {
    const uint8_t req[7] = {0x01, 0x00, static_cast<uint8_t>(2 * (i % 64)), 0x00, 0x60, 0x00, 0x02};
    ASSERT_EQ(pms_comms_tx(nullptr, 0, req, 7, 0, 2), LinkResult::kRequestSent);
    uint8_t block[512];
    int16_t n = 512;
    ASSERT_EQ(pms_comms_rx(block, &n, 7, 0), LinkResult::kAccepted) << i;
  }
  EXPECT_LT(now_ms() - t0, 1000) << kBlocks << " round trips of 512 bytes";
}

enum class Situation { kMissing, kNotATty, kLockedByAnother, kPseudoTerminal };

struct OpenCase {
  const char* name;
  Situation situation;
  const char* reason;  // what row 25 starts with; nullptr: the port opens
};

class OpenErrors : public Pty, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenErrors, AreExplained) {
  const OpenCase& c = GetParam();
  PtyPeer peer(zsim::Options{});
  ASSERT_TRUE(peer.ok());
  std::string path = peer.path();
  int holder = -1;
  switch (c.situation) {
    case Situation::kMissing:
      path = (dir_ / "no-such-tty").string();
      break;
    case Situation::kNotATty: {
      path = (dir_ / "plain-file").string();
      std::FILE* f = std::fopen(path.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fclose(f);
      break;
    }
    case Situation::kLockedByAnother:
      holder = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      ASSERT_GE(holder, 0);
      ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
      break;
    case Situation::kPseudoTerminal:
      break;
  }
  ::setenv("ZARNXU_COM1", path.c_str(), 1);
  const int16_t opened = pms_comms_init(Line::in_force(), 1, kLineControl8N2);
  if (c.reason == nullptr) {
    EXPECT_EQ(opened, 0);
    EXPECT_STREQ(Line::in_force().failure(), "");
    // A pseudo-terminal has no modem lines and no serial flags; that is no error.
    EXPECT_FALSE(platform::serial_tty_offers().modem_lines);
    EXPECT_FALSE(platform::serial_tty_offers().low_latency);
  } else {
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(Line::in_force().failure(), std::string(c.reason) + ": " + path);
  }
  if (holder >= 0) ::close(holder);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, OpenErrors,
    ::testing::Values(
        OpenCase{"MissingDevice", Situation::kMissing, "No such device"},
        OpenCase{"NotASerialDevice", Situation::kNotATty, "Not a serial device"},
        OpenCase{"InUseByAnotherProgram", Situation::kLockedByAnother, "In use by another program"},
        OpenCase{"PseudoTerminalRefusesModemAndSerialIoctls", Situation::kPseudoTerminal, nullptr}),
    [](const auto& tp) { return std::string(tp.param.name); });

// A device the user may not open: the reason names the group that owns it when its members
// may read and write it, else the device's mode and owner (joining the group would not help).
// Root may open anything, so the open is tried by a child that has given up root.
struct DeniedCase {
  const char* name;
  mode_t mode;  // of a device owned by the one who runs the test
  bool names_group;
};
void PrintTo(const DeniedCase& c, std::ostream* os) {
  *os << c.name;
}
class PermissionDenied : public Pty, public ::testing::WithParamInterface<DeniedCase> {};

TEST_P(PermissionDenied, SaysWhatWouldLetTheUserIn) {
  const DeniedCase& c = GetParam();
  const std::string path = (dir_ / "locked-tty").string();
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  // Not root, the test owns the device: an owner's bits of 0 keep it out as well.
  const mode_t mode = ::geteuid() == 0 ? c.mode : c.mode & 0077;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const group* gr = getgrgid(st.st_gid);
  ASSERT_NE(gr, nullptr);
  const passwd* pw = getpwuid(st.st_uid);
  ASSERT_NE(pw, nullptr);
  char mode_text[8];
  std::snprintf(mode_text, sizeof mode_text, "%04o", static_cast<unsigned>(mode));
  const std::string expected =
      c.names_group ? std::string("Permission denied (device group ") + gr->gr_name + "): " + path
                    : std::string("Permission denied (device mode ") + mode_text + ", owner " +
                          pw->pw_name + "): " + path;
  ::setenv("ZARNXU_COM1", path.c_str(), 1);

  if (::geteuid() != 0) {
    EXPECT_EQ(pms_comms_init(Line::in_force(), 1, kLineControl8N2), 1);
    EXPECT_EQ(Line::in_force().failure(), expected);
    return;
  }
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const int16_t r = pms_comms_init(Line::in_force(), 1, kLineControl8N2);
    const char* why = Line::in_force().failure();
    const ssize_t w = ::write(out[1], why, std::strlen(why));
    ::_exit(r == 1 && w >= 0 ? 0 : 1);
  }
  ::close(out[1]);
  std::string got;
  char buf[256];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot give up root here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the port did not open";
  EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, PermissionDenied,
                         ::testing::Values(DeniedCase{"GroupMayReadAndWrite", 0660, true},
                                           DeniedCase{"OwnerAlone", 0600, false},
                                           DeniedCase{"GroupMayOnlyRead", 0640, false}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// The adapter is pulled out in the middle of a reply: the device is closed at once, the
// reception ends then rather than at its time-out, and once the adapter is back under its
// name the next query opens it again.
TEST_F(Pty, HangUpInTheMiddleOfAReply) {
  zsim::Options faulty;
  faulty.faults = {zsim::FaultRule{zsim::FaultKind::kHangUp, 1, 1, 0.0, 0}};
  auto first = std::make_unique<PtyPeer>(faulty);
  ASSERT_TRUE(first->ok());
  point_com1_at(first->path());
  ASSERT_EQ(check_com_port(1), 1);

  operation = 1;
  const uint8_t query[1] = {0x03};
  const int64_t t0 = now_ms();
  const double cpu0 = cpu_seconds();
  const long loops0 = host.loops;
  ASSERT_EQ(send_read_mem_size_cmd(query, 1, 0), 0);
  uint8_t reply[16] = {};
  int16_t n = 6;
  EXPECT_EQ(pms_comms_rx(reply, &n, 1, static_cast<int32_t>(std::time(nullptr)), sizeof reply),
            LinkResult::kTimeout);
  const int64_t took = now_ms() - t0;
  EXPECT_LT(took, 1000) << "no time-out waited for";
  EXPECT_FALSE(Line::in_force().is_open()) << "closed at the hang-up";
  EXPECT_TRUE(Line::in_force().hung_up());
  EXPECT_LT(cpu_seconds() - cpu0, 0.2) << "slept through the wait";
  EXPECT_LT(host.loops - loops0, 40);
  first.reset();

  PtyPeer second{zsim::Options{}};
  ASSERT_TRUE(second.ok());
  point_com1_at(second.path());
  EXPECT_EQ(read_pos_parameters(), 1);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(memory_size, 512);
}

// The line is opened once and kept from one operation to the next: its lock is never let
// go, settings another program changed meanwhile are put right by the next port check, and
// only choosing another port lets it go, with the device's own settings given back.
TEST_F(Pty, LineIsOpenedOnceOverSeveralOperations) {
  PtyPeer first{zsim::Options{}};
  PtyPeer second{zsim::Options{}};
  ASSERT_TRUE(first.ok() && second.ok());
  point_com1_at(first.path());

  for (int op = 0; op < 3; ++op) {
    SCOPED_TRACE(op);
    ASSERT_EQ(read_pos_parameters(), 1);
    const int other = ::open(first.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0) << "still locked between operations";
    ::close(other);
    // Another program sets the line to 9600 baud, line editing and echo.
    termios t{};
    ASSERT_EQ(tcgetattr(first.slave(), &t), 0);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    t.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(tcsetattr(first.slave(), TCSANOW, &t), 0);
    // The name now leads to another adapter; an open line does not follow it.
    point_com1_at(second.path());
  }
  EXPECT_TRUE(messages.empty());

  // Another port: the first line is let go, as it was before the program took it.
  ::setenv("ZARNXU_COM2", second.path().c_str(), 1);
  com_port = 2;
  ASSERT_EQ(read_pos_parameters(), 1);
  termios t{};
  ASSERT_EQ(tcgetattr(first.slave(), &t), 0);
  EXPECT_EQ(t.c_cflag, first.original().c_cflag);
  EXPECT_EQ(t.c_lflag, first.original().c_lflag);
  EXPECT_EQ(t.c_iflag, first.original().c_iflag);
  platform::run_exit_hooks();
  ::unsetenv("ZARNXU_COM2");

  // Each operation asks for the figures twice.
  EXPECT_EQ(first.stop().counters().queries, 6) << "every operation reached the first line";
  EXPECT_EQ(second.stop().counters().queries, 2);
}

}  // namespace
