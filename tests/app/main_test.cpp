// The real program refusing what it cannot do before it takes the terminal: options it does
// not know, terminal types that cannot show the screens, and the shell tools' failures, each
// with its status and the first line it says on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/real_wait.h"
#include "support/scratch.h"

namespace {

using testing_support::real_mono_ms;
using testing_support::wait_readable;

// A 1 K image whose header says 2 K: short by 1024 bytes.
void write_short_image(const std::string& path) {
  // The blanks stand for each header field not filled in below. The date takes bytes 32 to 41, the
  // size bytes 42 to 46, one marker byte follows at 47 and the address starts at 48. Each
  // replacement is as long as the bytes it replaces, so the header stays 256 bytes and the data
  // begins right after it.
  std::string header(256, ' ');
  header.replace(32, 10, "03/07/1996");
  header.replace(42, 5, "   2K");
  header[47] = '\xFF';
  header.replace(48, 6, "61000H");
  std::ofstream(path, std::ios::binary) << header << std::string(1024, 'a');
}

// A status of -1 means that there was no normal exit: the pipe, pseudo-terminal or start failed, a
// signal ended the program, or it was killed at the deadline. No case in the table expects -1, so
// each of these fails the test.
struct RunResult {
  int status = -1;
  std::string first_err_line;  // the first line that is not empty
};

// Runs the program in `dir` with `env`; with `on_pty`, standard input and output are a
// pseudo-terminal of 80 x 25 (which nobody reads: the program must refuse before it draws).
// Standard output goes to `out_path` otherwise.
RunResult run_program(const std::vector<std::string>& args, std::vector<std::string> env,
                      bool on_pty, const std::string& out_path) {
  RunResult result;
  int err_pipe[2];
  // Close-on-exec keeps the pipe's own descriptors out of the program. The copy made on standard
  // error below does not inherit the flag, so it is the one write end the program holds.
  if (pipe2(err_pipe, O_CLOEXEC) != 0) return result;
  int master = -1, slave = -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (on_pty) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return result;
    // Standard error stays off the pseudo-terminal and goes to the pipe in both arrangements, so
    // the message can be read apart from anything drawn.
    posix_spawn_file_actions_adddup2(&fa, slave, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&fa, slave, STDOUT_FILENO);
  } else {
    // Neither /dev/null nor a file is a terminal, which is what the cases that expect the terminal
    // check to refuse depend on.
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], STDERR_FILENO);
  const std::string prog = ZARNXU_BINARY_DIR "/zarnxu";
  std::vector<std::string> all{prog};
  all.insert(all.end(), args.begin(), args.end());
  // These pointers lead into the strings of `all`, so that vector must not change from here until
  // the program is started. The same holds for `env` and `envp` below.
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The program gets this list as its whole environment, not the tester's own. A TERM set in the
  // tester's shell therefore cannot change a result.
  env.push_back("HOME=/tmp");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn gives back an error number and does not set errno, so 0 is the one value that
  // means a process was started.
  const int spawned = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent's copy of the write end must be closed before reading. While it is open the pipe
  // never reports its end, and the loop below would sit until the deadline even after the program
  // has left.
  close(err_pipe[1]);
  if (slave >= 0) close(slave);
  std::string err;
  if (spawned == 0) {
    // One limit of 10 seconds covers both the reading and the wait for the exit that follows.
    const int64_t deadline = real_mono_ms() + 10000;
    char buf[512];
    while (wait_readable(err_pipe[0], deadline)) {
      const ssize_t n = read(err_pipe[0], buf, sizeof buf);
      // 0 is the end of the pipe, reached when the last holder of the write end has closed it,
      // normally by exiting.
      if (n <= 0) break;
      err.append(buf, static_cast<std::size_t>(n));
    }
    int status = 0;
    // Closing standard error and exiting are not the same moment, so the exit is polled every 2 ms
    // instead of being taken for granted. WNOHANG keeps a program that goes on running from
    // blocking the test past the deadline.
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && real_mono_ms() < deadline) usleep(2000);
    // The second waitpid collects the killed process, so that none is left behind as a zombie. The
    // status in the result stays -1.
    if (done == 0) {  // still running: it did not refuse
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    } else if (done == pid && WIFEXITED(status)) {
      result.status = WEXITSTATUS(status);
    }
  }
  close(err_pipe[0]);
  if (master >= 0) close(master);
  // Some messages begin with empty lines. With "\n\nToo many variables passed\n" the start is 2,
  // and the line runs from there to the next newline. If no newline follows, the length is larger
  // than what is left and substr takes the rest.
  const std::size_t start = err.find_first_not_of('\n');
  if (start != std::string::npos)
    result.first_err_line = err.substr(start, err.find('\n', start) - start);
  return result;
}

// `term` has three meanings: null runs without a terminal, an empty text gives a pseudo-terminal
// but leaves TERM unset, and any other text is the value of TERM. `out` counts only when `term` is
// null, and a null `out` then means a file in the scratch directory.
struct RefusalCase {
  const char* name;
  std::vector<std::string> args;  // "@" stands for the scratch directory
  const char* term;               // TERM on a pseudo-terminal, or null: no terminal at all
  const char* out;                // standard output without a terminal: a file, or /dev/full
  int status;
  const char* err_line;  // "@" stands for the scratch directory
};
// GoogleTest finds this by its name and prints the case's name in a failure instead of the bytes
// of the struct.
void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

// Each search starts again from the front of the text, so `dir` must not contain "@" itself, or
// the loop would not end.
std::string with_dir(std::string s, const std::string& dir) {
  for (std::size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, dir);
  return s;
}

class Refusal : public testing::TestWithParam<RefusalCase> {};

// Runs the real program once for each row of the table. Both files are made afresh for each case,
// whether it names them or not, so the cases do not depend on each other or on their order.
TEST_P(Refusal, StatusAndFirstLineOnStandardError) {
  const RefusalCase& c = GetParam();
  testing_support::ScratchDir dir;
  write_short_image(dir.path + "/short.pos");
  // These are 12 characters and a newline, the 13 bytes that the expected message of
  // InfoOfNotAnImage names. A change to this text must change that message too.
  std::ofstream(dir.path + "/notes.pos") << "not an image\n";
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(with_dir(a, dir.path));
  std::vector<std::string> env{"LANG=C.UTF-8"};
  // Leaving the variable out is not the same as setting it to nothing. NoTerminalType needs it to
  // be absent.
  if (c.term != nullptr && c.term[0] != '\0') env.push_back(std::string("TERM=") + c.term);
  const RunResult r =
      run_program(args, env, c.term != nullptr, c.out != nullptr ? c.out : dir.path + "/stdout");
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.first_err_line, with_dir(c.err_line, dir.path));
}

// The expected statuses are 2 for a wrong command line, 1 for an unsuitable terminal, 3 for a file
// that cannot be used, 4 for output that cannot be written and 255 for too many arguments. In
// InfoIntoAFullDisk both the image and the output fail: the first line is still about the image,
// but the status is 4 and not 3. The last argument turns a case's name into its test name, so
// names must be unique and hold no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, Refusal,
    testing::Values(
        RefusalCase{"UnknownLongOption",
                    {"--bogus"},
                    "xterm",
                    nullptr,
                    2,
                    "zarnxu: unknown option --bogus; try zarnxu --help"},
        RefusalCase{"UnknownShortOption",
                    {"-v"},
                    "xterm",
                    nullptr,
                    2,
                    "zarnxu: unknown option -v; try zarnxu --help"},
        RefusalCase{"TypoOfAnOption",
                    {"--list-port"},
                    nullptr,
                    nullptr,
                    2,
                    "zarnxu: unknown option --list-port; try zarnxu --help"},
        // A word that is no port is a mistyped command, refused before the screen with the
        // nearest command, whatever follows it and with or without a terminal.
        RefusalCase{"MistypedCommand",
                    {"raed"},
                    "xterm",
                    nullptr,
                    2,
                    "zarnxu: unknown command 'raed'; did you mean 'read'?"},
        RefusalCase{"MistypedCommandWithFlags",
                    {"raed", "--out", "x.pos"},
                    nullptr,
                    nullptr,
                    2,
                    "zarnxu: unknown command 'raed'; did you mean 'read'?"},
        RefusalCase{"SwappedLetters",
                    {"comapre", "a.pos", "b.pos"},
                    nullptr,
                    nullptr,
                    2,
                    "zarnxu: unknown command 'comapre'; did you mean 'compare'?"},
        RefusalCase{"NoCommandNear",
                    {"frobnicate"},
                    nullptr,
                    nullptr,
                    2,
                    "zarnxu: unknown command 'frobnicate'; try zarnxu --help"},
        RefusalCase{"ShortWordNearNothing",
                    {"COM"},
                    nullptr,
                    nullptr,
                    2,
                    "zarnxu: unknown command 'COM'; try zarnxu --help"},
        // The port's forms stay the port's: they go on to the terminal check.
        RefusalCase{"PortByName",
                    {"COM2"},
                    nullptr,
                    nullptr,
                    1,
                    "zarnxu: standard input and output must be a terminal"},
        RefusalCase{"PortByDigit",
                    {"2"},
                    nullptr,
                    nullptr,
                    1,
                    "zarnxu: standard input and output must be a terminal"},
        RefusalCase{"PortByPath",
                    {"/dev/ttyUSB0"},
                    nullptr,
                    nullptr,
                    1,
                    "zarnxu: standard input and output must be a terminal"},
        RefusalCase{"TooManyArguments",
                    {"COM1", "COM2"},
                    nullptr,
                    nullptr,
                    255,
                    "Too many variables passed"},
        RefusalCase{"DumbTerminal",
                    {},
                    "dumb",
                    nullptr,
                    1,
                    "zarnxu: the terminal type 'dumb' cannot show full screens; "
                    "try TERM=xterm-256color"},
        RefusalCase{"UnknownTerminalType",
                    {"COM1"},
                    "nosuchterm",
                    nullptr,
                    1,
                    "zarnxu: the terminal type 'nosuchterm' is not in the terminal database; "
                    "try TERM=xterm-256color"},
        RefusalCase{"NoTerminalType",
                    {},
                    "",
                    nullptr,
                    1,
                    "zarnxu: TERM is not set; try TERM=xterm-256color"},
        RefusalCase{"InfoOfAMissingFile",
                    {"--info", "@/none.pos"},
                    nullptr,
                    nullptr,
                    3,
                    "zarnxu: @/none.pos: cannot open: No such file or directory"},
        RefusalCase{"InfoOfAShortImage",
                    {"--info", "@/short.pos"},
                    nullptr,
                    nullptr,
                    3,
                    "zarnxu: @/short.pos: 1024 bytes short of its size"},
        RefusalCase{"InfoOfNotAnImage",
                    {"--info", "@/notes.pos", "@/short.pos"},
                    nullptr,
                    nullptr,
                    3,
                    "zarnxu: @/notes.pos: not an image: shorter than an image header (13 bytes)"},
        RefusalCase{"InfoIntoAFullDisk",
                    {"--info", "@/short.pos"},
                    nullptr,
                    "/dev/full",
                    4,
                    "zarnxu: @/short.pos: 1024 bytes short of its size"},
        RefusalCase{"CompareOfOneFileAsTheCommandIs",
                    {"--compare", "@/short.pos"},
                    nullptr,
                    nullptr,
                    2,
                    "zarnxu: --compare: two files are required"},
        RefusalCase{"CompareIntoAFullDisk",
                    {"--compare", "@/short.pos", "@/short.pos"},
                    nullptr,
                    "/dev/full",
                    4,
                    "zarnxu: standard output: No space left on device"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
