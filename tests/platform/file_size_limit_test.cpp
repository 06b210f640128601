// The real program on a pseudo-terminal, reading from zarnsim, ended in the middle of the
// read by the disk or by a signal. A file-size limit must fail the write as a full disk does
// (its message, the menu again, the terminal given back at the end), not kill the program
// with the terminal left raw; a signal ends it with the terminal given back. Neither leaves
// the half-read temporary file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/real_wait.h"

extern char** environ;

namespace {

using testing_support::read_until;
using testing_support::real_mono_ms;
using testing_support::wait_exit;
using testing_support::wait_readable;

std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits until the file holds `text`.
bool file_shows(const std::filesystem::path& p, const std::string& text, int64_t deadline) {
  while (file_text(p).find(text) == std::string::npos) {
    if (real_mono_ms() >= deadline) return false;
    usleep(20000);
  }
  return true;
}

class FileSizeLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zarnxu-fsize-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    for (pid_t p : {program_, sim_}) {
      if (p > 0 && waitpid(p, nullptr, WNOHANG) == 0) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
      }
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    std::filesystem::remove_all(dir_);
  }

  // zarnsim on a pseudo-terminal of its own; the path of its line.
  std::string start_sim(bool pace) {
    int out[2];
    if (pipe(out) != 0) return "";
    const std::string prog = ZARNXU_BINARY_DIR "/zarnsim";
    const std::string log = (dir_ / "sim.log").string();
    std::vector<std::string> args = {prog, "--db-start", "70000", "--log", log};
    if (pace) args.emplace_back("--pace");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    const int spawned = posix_spawn(&sim_, prog.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    std::string line;
    if (spawned == 0) read_until(out[0], "\n", real_mono_ms() + 5000, &line);
    close(out[0]);
    return line.empty() ? line : line.substr(0, line.find('\n'));
  }

  // The program on a pseudo-terminal of 80 x 25 under a file-size limit, through the title
  // and the menus to the read-parameters screen, then F7.
  void start_read(const std::string& line, rlim_t file_size_limit) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);

    const std::string prog = ZARNXU_BINARY_DIR "/zarnxu";
    std::vector<std::string> env_text{"TERM=xterm", "LANG=C.UTF-8", "HOME=/tmp",
                                      "ZARNXU_COM1=" + line};
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(prog.c_str()), nullptr};
    const std::string work = dir_.string();
    const rlimit limit{file_size_limit, file_size_limit};
    program_ = fork();
    ASSERT_GE(program_, 0);
    if (program_ == 0) {
      setsid();
      for (int to : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(slave_, to);
      close(master_);
      if (chdir(work.c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(120);
      execve(prog.c_str(), argv, env.data());
      _exit(121);
    }
    ASSERT_TRUE(read_until(master_, "Press Enter to continue", real_mono_ms() + 10000, &seen_))
        << seen_;
    send("\r");
    usleep(200000);
    send("s");  // the read and change menu
    usleep(200000);
    send("s");  // read and save: the terminal is asked for its figures
    ASSERT_TRUE(file_shows(dir_ / "sim.log", "query version", real_mono_ms() + 10000));
    usleep(500000);
    send("\033[18~");  // F7: the read
  }

  void send(const char* keys) { ASSERT_GT(write(master_, keys, std::strlen(keys)), 0); }

  // The terminal's settings are those it had before the program started.
  void expect_terminal_given_back() {
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
    EXPECT_EQ(after.c_cc[VMIN], before_.c_cc[VMIN]);
  }

  std::filesystem::path dir_;
  pid_t sim_ = -1;
  pid_t program_ = -1;
  int master_ = -1;
  int slave_ = -1;
  termios before_{};
  std::string seen_;
};

TEST_F(FileSizeLimit, ReadFailsAsOnAFullDiskAndTheTerminalIsGivenBack) {
  const std::string line = start_sim(false);
  ASSERT_FALSE(line.empty()) << "zarnsim did not start";
  // The read's first piece of 63 blocks runs into the limit.
  ASSERT_NO_FATAL_FAILURE(start_read(line, 20000));
  const bool said =
      read_until(master_, "Writing the temporary file failed", real_mono_ms() + 20000, &seen_);
  EXPECT_TRUE(said) << "no message for the write";
  if (said) {
    send("\033[19~");  // F8: back to the menu
    usleep(300000);
    send("\033");  // Esc: the main menu
    usleep(300000);
    send("e");
  }
  EXPECT_EQ(wait_exit(program_, real_mono_ms() + 5000), 0) << "1025: killed by SIGXFSZ";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "temppos.xxx")) << "the failed read's file stays";
  expect_terminal_given_back();
}

TEST_F(FileSizeLimit, SignalDuringAReadRemovesItsFile) {
  const std::string line = start_sim(true);  // 64 K at the line's pace: seconds
  ASSERT_FALSE(line.empty()) << "zarnsim did not start";
  ASSERT_NO_FATAL_FAILURE(start_read(line, RLIM_INFINITY));
  ASSERT_TRUE(file_shows(dir_ / "sim.log", "read 7000:0400", real_mono_ms() + 10000));
  ASSERT_TRUE(std::filesystem::exists(dir_ / "temppos.xxx"));
  kill(program_, SIGTERM);
  EXPECT_EQ(wait_exit(program_, real_mono_ms() + 5000), 128 + SIGTERM);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "temppos.xxx"));
  expect_terminal_given_back();
}

}  // namespace
