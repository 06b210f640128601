// The line object: when opening keeps the device and when it opens it anew, and that two
// lines share nothing.
#include "line/line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line/framing.h"
#include "line/line_fixture.h"
#include "line/terminal_query.h"
#include "line/uart_ring.h"
#include "sim/pos_terminal.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What is done to the line before it is opened once more.
enum class Before { kNothing, kOtherPort, kOtherDevice, kHangUp };

struct ReopenCase {
  const char* name;
  Before before;
  int opens;       // times the device was opened in all
  int reprograms;  // times the open device was set up afresh
  int16_t port;    // the port open at the end
};

void PrintTo(const ReopenCase& c, std::ostream* os) {
  *os << c.name;
}

using LineTest = serial_test::SerialTest;

class Reopen : public serial_test::SerialTest, public ::testing::WithParamInterface<ReopenCase> {
 protected:
  testing_support::SimLink link;
};

TEST_P(Reopen, KeepsTheOpenDeviceOnlyForTheSamePortAndPath) {
  const ReopenCase& c = GetParam();
  Line& line = link.line();
  ASSERT_EQ(line.open(0), 0);
  int16_t port = 0;
  switch (c.before) {
    case Before::kNothing:
      break;
    case Before::kOtherPort:
      port = 1;
      break;
    case Before::kOtherDevice:
      ASSERT_TRUE(line.choose_device(0, "/dev/serial/by-id/usb-other-if00-port0"));
      break;
    case Before::kHangUp:
      link.hang_up();
      host.wait(host.now_ms + 1, platform::kWakeNone);
      ASSERT_TRUE(line.hung_up());
      break;
  }
  EXPECT_EQ(line.open(port), 0);
  EXPECT_EQ(link.opens(), c.opens);
  EXPECT_EQ(link.reprograms(), c.reprograms);
  EXPECT_EQ(line.port(), c.port);
  EXPECT_FALSE(line.hung_up());
  EXPECT_STREQ(line.failure(), "");
}

INSTANTIATE_TEST_SUITE_P(Lines, Reopen,
                         ::testing::Values(ReopenCase{"SamePort", Before::kNothing, 1, 1, 0},
                                           ReopenCase{"OtherPort", Before::kOtherPort, 2, 0, 1},
                                           ReopenCase{"OtherDevice", Before::kOtherDevice, 2, 0, 0},
                                           ReopenCase{"AfterHangUp", Before::kHangUp, 2, 0, 0}),
                         [](const ::testing::TestParamInfo<ReopenCase>& i) {
                           return std::string(i.param.name);
                         });

// A command's device is open and locked before the line is made over it: the first open sets
// it up afresh and does not open it again (which would let the lock go).
TEST_F(LineTest, ALineOverAnOpenDeviceKeepsIt) {
  testing_support::SimLink link;
  char why[64] = "";
  ASSERT_TRUE(link.open_again(0, why, sizeof why));
  Line line(link, 0, "/dev/ttyUSB0");
  EXPECT_EQ(line.open(0), 0);
  EXPECT_EQ(link.opens(), 1);
  EXPECT_EQ(link.reprograms(), 1);
  EXPECT_STREQ(line.device_path(0), "/dev/ttyUSB0");
}

// Each line has its own rings and its own exchanges: a terminal asked on one line answers
// there, and bytes waiting on the other are neither taken nor lost.
TEST_F(LineTest, TwoLinesShareNothing) {
  zsim::PosTerminal terminal{zsim::Options{}};
  testing_support::SimLink asked(terminal);
  testing_support::SimLink other;  // in force from here on
  const char* why = "";
  ASSERT_EQ(open_com_port(other.line(), 1, &why), PortOpen::kOpen) << why;
  other.reply_after(0, {0x55, 0xAA});
  host.wait(host.now_ms + 1, platform::kWakeNone);
  ASSERT_EQ(other.line().rx().count, 2);

  ASSERT_EQ(open_com_port(asked.line(), 1, &why), PortOpen::kOpen) << why;
  const Outcome o = query_terminal(asked.line(), FrontEnd::current());
  EXPECT_TRUE(o.ok()) << o.text;
  EXPECT_GE(terminal.counters().frames_received, 2);
  EXPECT_TRUE(other.frames.empty()) << "nothing went out on the other line";
  EXPECT_EQ(&Line::in_force(), &other.line()) << "the line in force before is again after";
  EXPECT_EQ(b_com_in(), 0x55);
  EXPECT_EQ(b_com_in(), 0xAA);
}

}  // namespace
