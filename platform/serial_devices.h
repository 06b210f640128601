// The serial devices present on this machine, for finding the adapter a terminal hangs on:
// USB adapters (ttyUSB*, ttyACM*, and whatever serial/by-id names) with the adapter's name,
// and the legacy ttyS* ports that have a UART behind them.
#pragma once

#include <array>
#include <cstddef>

namespace platform {

inline constexpr int kMaxSerialDevices = 32;
inline constexpr std::size_t kDevicePathMax = 256;
inline constexpr std::size_t kAdapterNameMax = 128;

// Where this machine's devices and its sysfs are.
inline constexpr char kDeviceRoot[] = "/dev";
inline constexpr char kSysfsRoot[] = "/sys";

struct SerialDeviceEntry {
  char path[kDevicePathMax];   // the tty, e.g. /dev/ttyUSB0
  char by_id[kDevicePathMax];  // its serial/by-id link, "" when it has none
  char name[kAdapterNameMax];  // the adapter's name taken from that link, "" when none
};

struct SerialDeviceList {
  std::array<SerialDeviceEntry, kMaxSerialDevices> devices;
  int count;
  int not_listed;  // present, but beyond the room of the list or with a path too long for it
};

// Fills `out` from the device directory `dev_root` (normally "/dev") and the sysfs root
// `sys_root` (normally "/sys"): one entry per tty, sorted by name and then number
// (ttyACM0, ttyS0, ttyS1, ttyUSB0, ttyUSB2, ttyUSB10). A ttyS counts only when
// <sys_root>/class/tty/<name>/device exists and the port's type there is not 0 (no UART).
void list_serial_devices(const char* dev_root, const char* sys_root, SerialDeviceList* out);

// The same for this machine's /dev and /sys.
void list_serial_devices(SerialDeviceList* out);

// True when `device_path` leads (through any links) to a character device: a port that is set
// to a device outside the list, such as a pseudo-terminal, is there all the same.
bool device_exists(const char* device_path);

// Index of the entry that `device_path` stands for, or -1 when none of them.
int find_serial_device(const SerialDeviceList& list, const char* device_path);

// The device port 0 (COM1) or 1 (COM2) stands for when none was chosen for it: the setting
// ZARNXU_COM1 or ZARNXU_COM2 when set, else the first or second legacy serial port.
const char* default_com_device(int port);

}  // namespace platform
