// The real program on a pseudo-terminal that is not its controlling terminal: when the
// terminal goes away no signal comes, and the program must see the hang-up on its keyboard
// and leave instead of waiting for keys that cannot come.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/real_wait.h"

extern char** environ;

namespace {

using testing_support::read_until;
using testing_support::real_mono_ms;
using testing_support::wait_exit;
using testing_support::wait_readable;

TEST(TerminalGone, TheProgramLeavesAsOnAHangUp) {
  int master = -1;
  int slave = -1;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);

  // A session of its own without a controlling terminal: closing the master sends nobody
  // a SIGHUP, so only the keyboard's hang-up can tell the program.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  for (int to : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    posix_spawn_file_actions_adddup2(&fa, slave, to);
  posix_spawn_file_actions_addclose(&fa, master);
  posix_spawn_file_actions_addchdir_np(&fa, ZARNXU_BINARY_DIR);
  const std::string prog = ZARNXU_BINARY_DIR "/zarnxu";
  std::vector<char*> argv{const_cast<char*>(prog.c_str()), nullptr};
  std::vector<std::string> env_text{"TERM=xterm", "LANG=C.UTF-8", "HOME=/tmp"};
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, prog.c_str(), &fa, &attr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close(slave);
  ASSERT_EQ(spawned, 0);

  std::string seen;
  const bool titled = read_until(master, "Press Enter to continue", real_mono_ms() + 10000, &seen);
  if (!titled) kill(pid, SIGKILL);
  ASSERT_TRUE(titled) << "the title box never showed; the program wrote: " << seen;
  // Still waiting for Enter, with nothing to wake it but its keyboard.
  EXPECT_EQ(wait_exit(pid, real_mono_ms() + 200), -1);

  close(master);
  const int status = wait_exit(pid, real_mono_ms() + 5000);
  if (status == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  EXPECT_EQ(status, 128 + SIGHUP) << "-1: still running after its terminal went away";
}

}  // namespace
