// The serial devices present, found in a scratch device tree.
#include "platform/serial_devices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/device_tree.h"

namespace {

using testing_support::DeviceTree;

// One list entry as text, with the scratch tree's device directory cut off its paths, so expected
// rows can be written as constants wherever the tree lies. The defaulted comparison lets whole
// vectors be compared at once, order included.
struct Row {
  std::string path, by_id, name;
  bool operator==(const Row&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Row's namespace; a failed
// comparison then prints readable rows instead of raw bytes.
void PrintTo(const Row& r, std::ostream* os) {
  *os << r.path << " [" << r.by_id << "] \"" << r.name << "\"";
}

std::vector<Row> rows(const DeviceTree& tree, const platform::SerialDeviceList& list) {
  std::vector<Row> out;
  const std::string dev = tree.dev().string() + "/";
  // Searching backwards from position 0 can match only at the very start, so a path outside the
  // directory, or an empty by_id, comes through unchanged.
  auto rel = [&](const char* p) {
    std::string s = p;
    return s.rfind(dev, 0) == 0 ? s.substr(dev.size()) : s;
  };
  for (int i = 0; i < list.count; ++i)
    out.push_back({rel(list.devices[i].path), rel(list.devices[i].by_id), list.devices[i].name});
  return out;
}

TEST(SerialDevices, AdaptersByNameAndLegacyPortsWithAUart) {
  DeviceTree tree;
  // The last four names must give no row, and neither must ttyS3, which gets no legacy_port entry
  // below.
  for (const char* n : {"ttyS0", "ttyS1", "ttyS2", "ttyS3", "ttyUSB0", "ttyUSB10", "ttyUSB2",
                        "ttyACM0", "ttyXRUSB0", "ttyAMA0", "tty1", "ttyUSB", "console"})
    tree.tty(n);
  tree.legacy_port("ttyS0", 4);         // a 16550A
  tree.legacy_port("ttyS1", 0);         // a node the serial core made, no chip behind it
  tree.legacy_port("ttyS2", 4, false);  // no device behind it
  tree.by_id("usb-FTDI_FT232R_USB_UART_A1234-if00-port0", "ttyUSB0");
  tree.by_id("usb-Exar_Corp._XR21V1410_USB_UART-if00", "ttyXRUSB0");  // a driver of its own
  tree.by_id("usb-Gone_Adapter-if00-port0", "ttyUSB7");               // left behind

  platform::SerialDeviceList list;
  platform::list_serial_devices(tree.dev().c_str(), tree.sys().c_str(), &list);
  // Numbers sort by value: ttyUSB2 comes before ttyUSB10, which a plain string comparison would
  // reverse. The shown name is the link's without "usb-" and the "-if00" tail, underscores turned
  // to spaces.
  const std::vector<Row> expected = {
      {"ttyACM0", "", ""},
      {"ttyS0", "", ""},
      {"ttyUSB0", "serial/by-id/usb-FTDI_FT232R_USB_UART_A1234-if00-port0",
       "FTDI FT232R USB UART A1234"},
      {"ttyUSB2", "", ""},
      {"ttyUSB10", "", ""},
      {"ttyXRUSB0", "serial/by-id/usb-Exar_Corp._XR21V1410_USB_UART-if00",
       "Exar Corp. XR21V1410 USB UART"},
  };
  EXPECT_EQ(rows(tree, list), expected);
  // Names passed over by the filter do not count here.
  EXPECT_EQ(list.not_listed, 0);
}

TEST(SerialDevices, APortSettingFindsItsDeviceThroughLinks) {
  DeviceTree tree;
  tree.tty("ttyS0");
  tree.legacy_port("ttyS0", 4);
  const std::string usb0 = tree.tty("ttyUSB0");
  const std::string link = tree.by_id("usb-FTDI_FT232R-if00-port0", "ttyUSB0");
  const auto own = tree.root() / "terminal-cable";  // a name of the operator's own
  std::filesystem::create_symlink(usb0, own);

  platform::SerialDeviceList list;
  platform::list_serial_devices(tree.dev().c_str(), tree.sys().c_str(), &list);
  // The indexes below rest on this: ttyS0 is entry 0 and ttyUSB0 entry 1.
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(platform::find_serial_device(list, usb0.c_str()), 1);
  EXPECT_EQ(platform::find_serial_device(list, link.c_str()), 1);
  EXPECT_EQ(platform::find_serial_device(list, own.c_str()), 1);
  // No such node was made, so nothing matches.
  EXPECT_EQ(platform::find_serial_device(list, (tree.dev() / "ttyS1").c_str()), -1);
  EXPECT_EQ(platform::find_serial_device(list, ""), -1);
}

TEST(SerialDevices, MoreDevicesThanTheListHoldsAreCounted) {
  DeviceTree tree;
  // Taken from the constant, so the overflow stays at five if the capacity changes.
  const int n = platform::kMaxSerialDevices + 5;
  for (int i = 0; i < n; ++i) tree.tty("ttyUSB" + std::to_string(i));
  platform::SerialDeviceList list;
  platform::list_serial_devices(tree.dev().c_str(), tree.sys().c_str(), &list);
  EXPECT_EQ(list.count, platform::kMaxSerialDevices);
  EXPECT_EQ(list.not_listed, 5);
}

TEST(SerialDevices, MissingDirectoriesGiveAnEmptyList) {
  platform::SerialDeviceList list;
  platform::list_serial_devices("/nonexistent/dev", "/nonexistent/sys", &list);
  // With a count of zero, a loop like the one in rows() simply does not run.
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.not_listed, 0);
}

}  // namespace
