// The machine the program runs on, as the platform keeps it for the whole process: the host
// in force and what every host serves alike. One record, reached by the platform's own
// services only; what the signal handlers must reach stays beside their hosts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>

#include "platform/screen.h"

namespace platform {

class Host;
class SerialDevice;
using ExitHook = void (*)();  // as host.h has it

// The exit work, in order of registration; run in reverse.
struct ExitHooks {
  std::array<ExitHook, 8> hooks{};
  std::size_t count = 0;
};

// The frame trace's file: a cache of the setting ZARNXU_TRACE, opened on first use.
struct FrameTrace {
  bool checked = false;       // the setting has been read
  std::FILE* file = nullptr;  // nullptr: no trace
};

struct Machine {
  Host* host = nullptr;            // the host in force; nullptr before one is installed
  SerialDevice* serial = nullptr;  // the device the waits service; nullptr with no port open
  ScreenBuffer screen;             // the screen of record
  ExitHooks exit_hooks;
  bool transfer_running = false;  // a transfer's scope is open (TransferRunning)
  bool installed_lookup = true;   // installed copies of the data files are looked for
  FrameTrace trace;
};

Machine& machine();

}  // namespace platform
