#include "cli/command_port.h"

#include <strings.h>

#include "platform/serial_devices.h"

namespace {

// COM1, COM2, 1 and 2, in any case: the port's index, else -1.
int com_index(const std::string& asked) {
  if (asked == "1" || strcasecmp(asked.c_str(), "COM1") == 0) return 0;
  if (asked == "2" || strcasecmp(asked.c_str(), "COM2") == 0) return 1;
  return -1;
}

std::string by_id_name(const platform::SerialDeviceList& present, const std::string& device) {
  const int at = platform::find_serial_device(present, device.c_str());
  if (at >= 0 && present.devices[at].by_id[0] != '\0') return present.devices[at].by_id;
  return device;
}

}  // namespace

bool resolve_port(const std::string& asked, const char* dev_root,
                  const platform::SerialDeviceList& present, PortChoice* out, std::string* why) {
  if (asked.empty()) {
    *why = "no port named";
    return false;
  }
  std::string device;
  if (const int com = com_index(asked); com >= 0) {
    device = platform::default_com_device(com);
  } else if (asked == "auto") {
    if (present.count != 1) {
      *why = present.count == 0 ? "--port auto: no serial device present"
                                : "--port auto: several serial devices present, name one:";
      for (int d = 0; d < present.count; ++d) {
        const platform::SerialDeviceEntry& e = present.devices[d];
        *why += std::string(" ") + (e.by_id[0] != '\0' ? e.by_id : e.path);
      }
      return false;
    }
    const platform::SerialDeviceEntry& e = present.devices[0];
    out->device = e.path;
    out->shown = e.by_id[0] != '\0' ? e.by_id : e.path;
    return true;
  } else if (asked.find('/') != std::string::npos) {
    device = asked;
  } else {
    // A bare name: a serial/by-id link first, then a node of the device directory.
    const std::string by_id = std::string(dev_root) + "/serial/by-id/" + asked;
    const std::string node = std::string(dev_root) + "/" + asked;
    if (platform::device_exists(by_id.c_str()))
      device = by_id;
    else if (platform::device_exists(node.c_str()))
      device = node;
    else {
      *why =
          "no such port: " + asked + " (not in " + dev_root + "/serial/by-id or " + dev_root + ")";
      return false;
    }
  }
  out->device = device;
  out->shown = by_id_name(present, device);
  return true;
}
