// The port of a command found from what the user typed, in a scratch device tree.
#include "cli/command_port.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "line/uart_ring.h"
#include "support/device_tree.h"

namespace {

using testing_support::DeviceTree;

// Resolves what a user might type to a port, against a scratch device tree standing in for /dev.
// The fixture lists the tree's devices afresh for each lookup and hands that list to resolve_port
// with the typed text. One test walks a table of names and paths; the other adds devices between
// lookups of "auto", so the order of its steps decides how many are present each time.
class CliPort : public ::testing::Test {
 protected:
  // COM2 is pinned to a node that the tree never holds, so its cases pass only if a COM name is
  // taken from this setting without being looked for among the devices present.
  void SetUp() override { setenv("ZARNXU_COM2", "/dev/ttyUSB9", 1); }
  void TearDown() override { unsetenv("ZARNXU_COM2"); }
  platform::SerialDeviceList present() const {
    platform::SerialDeviceList list{};
    platform::list_serial_devices(tree_.dev().c_str(), tree_.sys().c_str(), &list);
    return list;
  }
  bool resolve(const std::string& asked, PortChoice* choice, std::string* why) const {
    return resolve_port(asked, tree_.dev().c_str(), present(), choice, why);
  }
  DeviceTree tree_;
};

TEST_F(CliPort, NamesAndPathsLeadToTheirDevice) {
  // Device nodes that are character devices, each a device of its own as real ttys are.
  const std::string usb0 = tree_.tty("ttyUSB0", "/dev/null");
  const std::string by_id = tree_.by_id("usb-FTDI_FT232R_A1-if00-port0", "ttyUSB0");
  const std::string acm0 = tree_.tty("ttyACM0", "/dev/zero");
  struct Case {
    std::string asked, device, shown;
  } cases[] = {
      {"COM2", "/dev/ttyUSB9", "/dev/ttyUSB9"},
      {"com2", "/dev/ttyUSB9", "/dev/ttyUSB9"},
      {"2", "/dev/ttyUSB9", "/dev/ttyUSB9"},
      {"/dev/ttyS7", "/dev/ttyS7", "/dev/ttyS7"},
      // A bare by-id name, and a bare node name shown by the by-id name it has.
      {"usb-FTDI_FT232R_A1-if00-port0", by_id, by_id},
      {"ttyUSB0", usb0, by_id},
      {"ttyACM0", acm0, acm0},
  };
  for (const Case& c : cases) {
    PortChoice choice;
    std::string why;
    ASSERT_TRUE(resolve(c.asked, &choice, &why)) << c.asked << ": " << why;
    EXPECT_EQ(choice.device, c.device) << c.asked;
    EXPECT_EQ(choice.shown, c.shown) << c.asked;
  }
  PortChoice choice;
  std::string why;
  // A bare node name has to match a device in the tree, whereas the full path /dev/ttyS7 above is
  // accepted without one.
  EXPECT_FALSE(resolve("ttyUSB5", &choice, &why));
  EXPECT_NE(why.find("no such port: ttyUSB5"), std::string::npos) << why;
}

TEST_F(CliPort, AutoTakesTheOneDevicePresentAndListsWhenNotOne) {
  PortChoice choice;
  std::string why;
  EXPECT_FALSE(resolve("auto", &choice, &why));
  EXPECT_NE(why.find("no serial device present"), std::string::npos) << why;

  tree_.tty("ttyUSB0", "/dev/null");
  const std::string by_id = tree_.by_id("usb-Adapter_One-if00-port0", "ttyUSB0");
  ASSERT_TRUE(resolve("auto", &choice, &why)) << why;
  EXPECT_EQ(choice.shown, by_id);
  // The by-id name does not contain ttyUSB0, so this shows that the device comes from the node
  // while the by-id path is kept for display.
  EXPECT_NE(choice.device.find("ttyUSB0"), std::string::npos) << choice.device;

  const std::string acm0 = tree_.tty("ttyACM0", "/dev/zero");
  EXPECT_FALSE(resolve("auto", &choice, &why));
  EXPECT_NE(why.find("several serial devices"), std::string::npos) << why;
  EXPECT_NE(why.find(by_id), std::string::npos) << why;
  EXPECT_NE(why.find(acm0), std::string::npos) << why;
}

}  // namespace
