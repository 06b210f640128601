// The lock on an opened serial line: while one program holds a port, another open of the
// same device is refused at once, by whatever name it is opened.
#include "platform/serial_tty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/device_tree.h"

namespace {

using testing_support::DeviceTree;

class SerialLock : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = ptsname(master_);
    // The name an adapter has under /dev/serial/by-id.
    link_ = tree_.by_id("usb-Test_Adapter-if00-port0", "ttyUSB0");
    tree_.tty("ttyUSB0", slave_);
  }
  void TearDown() override {
    char why[200];
    platform::open_serial_tty(nullptr, why, sizeof why);  // lets the line go
    close(master_);
  }
  int master_ = -1;
  std::string slave_, link_;
  DeviceTree tree_;
};

TEST_F(SerialLock, AnotherHolderOfTheDeviceMakesTheOpenFail) {
  const int holder = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  char why[300] = "";
  EXPECT_EQ(platform::open_serial_tty(link_.c_str(), why, sizeof why), nullptr);
  EXPECT_EQ(std::string(why), "In use by another program: " + link_);
  close(holder);
  EXPECT_NE(platform::open_serial_tty(link_.c_str(), why, sizeof why), nullptr) << why;
}

TEST_F(SerialLock, AnOpenLineHoldsItsDeviceAgainstOthers) {
  char why[300] = "";
  platform::SerialLine* line = platform::open_serial_tty(link_.c_str(), why, sizeof why);
  ASSERT_NE(line, nullptr) << why;
  const int other = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  // Exclusive mode refuses the open itself to all but root; the lock holds for root as well.
  if (other >= 0) {
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    close(other);
  } else {
    EXPECT_EQ(errno, EBUSY);
  }
  line->close();
  const int after = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(after, 0);
  EXPECT_EQ(flock(after, LOCK_EX | LOCK_NB), 0);
  close(after);
}

}  // namespace
