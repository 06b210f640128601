#include "cli/shell_tools.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "image/image_info.h"
#include "screens/port_screen.h"

namespace {

constexpr int kUsageStatus = 255;  // as the program's own usage message

// A tool's answer that did not reach standard output (a full disk, a closed pipe) is no
// answer: the reason goes on standard error and the status says trouble.
// The tools set no errno after a failed write, so the failure's own reason is still there.
int with_output_checked(int status, int trouble_status) {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return status;
  const int why = errno != 0 ? errno : EIO;
  std::fprintf(stderr, "zarnxu: standard output: %s\n", std::strerror(why));
  return trouble_status;
}

}  // namespace

int run_shell_tool(int argc, const char* const* argv) {
  if (argc < 2) return -1;
  const char* option = argv[1];
  errno = 0;
  if (std::strcmp(option, "--info") == 0 && argc >= 3)
    return with_output_checked(pos_info(argc - 2, argv + 2, stdout, stderr), 1);
  if (std::strcmp(option, "--compare") == 0 && argc == 4)
    return with_output_checked(pos_compare(argv[2], argv[3], stdout, stderr), 2);
  if (std::strcmp(option, "--list-ports") == 0 && argc == 2)
    return with_output_checked(print_port_list(), 1);
  if (std::strcmp(option, "--info") == 0 || std::strcmp(option, "--compare") == 0 ||
      std::strcmp(option, "--list-ports") == 0) {
    std::fprintf(stderr,
                 "usage: zarnxu --info FILE.pos [FILE.pos ...]\n"
                 "       zarnxu --compare A.pos B.pos\n"
                 "       zarnxu --list-ports\n");
    return kUsageStatus;
  }
  return -1;
}
