// A scratch /dev and /sys with the links and files by which the serial devices are found:
// tty nodes, serial/by-id links to them, and the sysfs class entries of legacy ports.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace testing_support {

class DeviceTree {
 public:
  DeviceTree() {
    std::string templ = (std::filesystem::temp_directory_path() / "zdevices-XXXXXX").string();
    root_ = ::mkdtemp(templ.data());
    std::filesystem::create_directories(dev() / "serial" / "by-id");
    std::filesystem::create_directories(sys() / "class" / "tty");
  }
  ~DeviceTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  DeviceTree(const DeviceTree&) = delete;
  DeviceTree& operator=(const DeviceTree&) = delete;

  std::filesystem::path dev() const { return root_ / "dev"; }
  std::filesystem::path sys() const { return root_ / "sys"; }
  const std::filesystem::path& root() const { return root_; }

  // A device node; `target` makes it a link to a real device (a pseudo-terminal that opens).
  std::string tty(const std::string& name, const std::string& target = "") const {
    const auto p = dev() / name;
    if (target.empty())
      std::ofstream(p).put('\n');
    else
      std::filesystem::create_symlink(target, p);
    return p.string();
  }
  // A serial/by-id name for a tty, as udev makes it (a relative link).
  std::string by_id(const std::string& link, const std::string& tty_name) const {
    const auto p = dev() / "serial" / "by-id" / link;
    std::filesystem::create_symlink("../../" + tty_name, p);
    return p.string();
  }
  // The sysfs entry of a legacy port: a device behind it and its UART type (0: none found).
  void legacy_port(const std::string& name, int type, bool with_device = true) const {
    const auto d = sys() / "class" / "tty" / name;
    std::filesystem::create_directories(d);
    if (with_device) std::filesystem::create_directories(d / "device");
    std::ofstream(d / "type") << type << '\n';
  }

 private:
  std::filesystem::path root_;
};

}  // namespace testing_support
