// The port of a command: COM1, COM2, 1 or 2 (the devices those stand for, as the full screen
// has them), a device path, a /dev/serial/by-id name, or `auto` (the one serial device
// present).
#pragma once

#include <string>

#include "platform/serial_devices.h"

struct PortChoice {
  std::string device;  // the path to open
  std::string shown;   // for messages and the job log: its serial/by-id name when it has one
};

// Resolves `asked` against the devices present and the device directory `dev_root` (normally
// "/dev"). False with a one-line reason in `why` (for `auto`: the devices present).
bool resolve_port(const std::string& asked, const char* dev_root,
                  const platform::SerialDeviceList& present, PortChoice* out, std::string* why);
