// The serial devices present, from the device directory and sysfs. Nothing here opens a
// device: opening a tty raises its modem lines, which a terminal on the line may notice.
#include "platform/serial_devices.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace platform {
namespace {

// "ttyUSB" followed by digits only.
bool numbered(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
  for (char c : name.substr(prefix.size()))
    if (c < '0' || c > '9') return false;
  return true;
}

bool exists(const char* path) {
  struct stat st {};
  return ::lstat(path, &st) == 0;
}

// False when the result would not fit: such a path is never cut, the entry is left out.
bool join(char* out, std::size_t size, const char* dir, const char* name) {
  const int n = std::snprintf(out, size, "%s/%s", dir, name);
  return n > 0 && static_cast<std::size_t>(n) < size;
}

// A legacy port counts when the kernel has a device behind it and has found a UART there:
// the serial core gives every ttyS a node, but its type is 0 (unknown) where no chip answered.
bool has_uart(const char* sys_root, const char* name) {
  char dir[kDevicePathMax], probe[kDevicePathMax + 16];
  const int n = std::snprintf(dir, sizeof dir, "%s/class/tty/%s", sys_root, name);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof dir) return false;
  std::snprintf(probe, sizeof probe, "%s/device", dir);
  if (!exists(probe)) return false;
  std::snprintf(probe, sizeof probe, "%s/type", dir);
  std::FILE* f = std::fopen(probe, "r");
  if (f == nullptr) return true;  // drivers without the attribute have a device, so a port
  int type = 0;
  const bool read = std::fscanf(f, "%d", &type) == 1;
  std::fclose(f);
  return read && type != 0;
}

// "usb-FTDI_FT232R_USB_UART_A1234-if00-port0" -> "FTDI FT232R USB UART A1234".
void adapter_name(std::string_view link, char* out, std::size_t size) {
  if (link.starts_with("usb-")) link.remove_prefix(4);
  for (std::string_view tail : {std::string_view("-port"), std::string_view("-if")}) {
    const std::size_t at = link.rfind(tail);
    if (at != std::string_view::npos && at > 0 && numbered(link.substr(at + 1), tail.substr(1)))
      link = link.substr(0, at);
  }
  std::size_t i = 0;
  for (; i < link.size() && i + 1 < size; ++i) out[i] = link[i] == '_' ? ' ' : link[i];
  out[i] = '\0';
}

// Sort key: the letters, then the number as a number.
bool before(const SerialDeviceEntry& a, const SerialDeviceEntry& b) {
  auto split = [](const char* path) {
    const char* slash = std::strrchr(path, '/');
    std::string_view name = slash != nullptr ? slash + 1 : path;
    std::size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
    const std::string_view number = name.substr(digits);
    return std::pair{name.substr(0, digits), number};
  };
  const auto [pa, na] = split(a.path);
  const auto [pb, nb] = split(b.path);
  if (pa != pb) return pa < pb;
  if (na.size() != nb.size()) return na.size() < nb.size();
  if (na != nb) return na < nb;
  return std::strcmp(a.path, b.path) < 0;
}

int find_path(const SerialDeviceList& list, const char* path) {
  for (int i = 0; i < list.count; ++i)
    if (std::strcmp(list.devices[i].path, path) == 0) return i;
  return -1;
}

// A new entry for `path`, or -1 when the list is full (counted as not listed).
int add(SerialDeviceList* out, const char* path) {
  if (out->count >= kMaxSerialDevices) {
    ++out->not_listed;
    return -1;
  }
  SerialDeviceEntry& e = out->devices[out->count];
  std::snprintf(e.path, sizeof e.path, "%s", path);
  e.by_id[0] = '\0';
  e.name[0] = '\0';
  return out->count++;
}

void add_by_id_links(const char* dev_root, SerialDeviceList* out) {
  char dir[kDevicePathMax];
  const int n = std::snprintf(dir, sizeof dir, "%s/serial/by-id", dev_root);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof dir) return;
  DIR* d = ::opendir(dir);
  if (d == nullptr) return;
  // Links in name order, so a device with several names always shows the same one.
  std::array<std::array<char, kDevicePathMax>, kMaxSerialDevices> names{};
  int count = 0;
  while (const dirent* ent = ::readdir(d)) {
    if (ent->d_name[0] == '.') continue;
    if (count == kMaxSerialDevices ||
        std::snprintf(names[count].data(), kDevicePathMax, "%s", ent->d_name) >=
            static_cast<int>(kDevicePathMax)) {
      ++out->not_listed;
      continue;
    }
    ++count;
  }
  ::closedir(d);
  std::sort(names.begin(), names.begin() + count,
            [](const auto& a, const auto& b) { return std::strcmp(a.data(), b.data()) < 0; });

  for (int i = 0; i < count; ++i) {
    char link[kDevicePathMax], target[kDevicePathMax], tty[kDevicePathMax];
    if (!join(link, sizeof link, dir, names[i].data())) {
      ++out->not_listed;
      continue;
    }
    const ssize_t len = ::readlink(link, target, sizeof target - 1);
    if (len <= 0) continue;  // not a link: nothing to tell about it
    target[len] = '\0';
    const char* slash = std::strrchr(target, '/');
    const char* tty_name = slash != nullptr ? slash + 1 : target;
    if (!join(tty, sizeof tty, dev_root, tty_name) || !exists(tty)) continue;  // left behind
    int at = find_path(*out, tty);
    if (at < 0) at = add(out, tty);
    if (at < 0 || out->devices[at].by_id[0] != '\0') continue;
    std::snprintf(out->devices[at].by_id, kDevicePathMax, "%s", link);
    adapter_name(names[i].data(), out->devices[at].name, kAdapterNameMax);
  }
}

}  // namespace

void list_serial_devices(const char* dev_root, const char* sys_root, SerialDeviceList* out) {
  out->count = 0;
  out->not_listed = 0;
  if (DIR* d = ::opendir(dev_root)) {
    while (const dirent* ent = ::readdir(d)) {
      const std::string_view name = ent->d_name;
      const bool adapter = numbered(name, "ttyUSB") || numbered(name, "ttyACM");
      if (!adapter && !(numbered(name, "ttyS") && has_uart(sys_root, ent->d_name))) continue;
      char path[kDevicePathMax];
      if (!join(path, sizeof path, dev_root, ent->d_name)) {
        ++out->not_listed;
        continue;
      }
      add(out, path);
    }
    ::closedir(d);
  }
  add_by_id_links(dev_root, out);
  std::sort(out->devices.begin(), out->devices.begin() + out->count, before);
}

void list_serial_devices(SerialDeviceList* out) {
  list_serial_devices(kDeviceRoot, kSysfsRoot, out);
}

namespace {

// True when both paths lead to the same file once links are followed (or, when either cannot
// be followed, when they are the same text).
bool same_device(const char* a, const char* b) {
  char ra[PATH_MAX], rb[PATH_MAX];
  if (::realpath(a, ra) != nullptr && ::realpath(b, rb) != nullptr) return std::strcmp(ra, rb) == 0;
  return std::strcmp(a, b) == 0;
}

}  // namespace

bool device_exists(const char* device_path) {
  struct stat st {};
  return device_path != nullptr && ::stat(device_path, &st) == 0 && S_ISCHR(st.st_mode);
}

int find_serial_device(const SerialDeviceList& list, const char* device_path) {
  if (device_path == nullptr || device_path[0] == '\0') return -1;
  for (int i = 0; i < list.count; ++i) {
    const SerialDeviceEntry& e = list.devices[i];
    if (same_device(e.path, device_path) ||
        (e.by_id[0] != '\0' && std::strcmp(e.by_id, device_path) == 0))
      return i;
  }
  return -1;
}

const char* default_com_device(int port) {
  const bool second = (port & 1) != 0;
  const char* v = std::getenv(second ? "ZARNXU_COM2" : "ZARNXU_COM1");
  if (v != nullptr && v[0] != '\0') return v;
  return second ? "/dev/ttyS1" : "/dev/ttyS0";
}

}  // namespace platform
