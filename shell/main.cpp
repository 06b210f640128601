#include <clocale>

#include "platform/terminal_host.h"
#include "shell/zarnxu.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  platform::install_terminal_host();
  zarnxu_main(argc, argv);
}
