// Serial port setting: every typed digit is checked and opened at once; F7 accepts, F1/Esc
// keeps the port the screen opened with.
#include "screens/port_screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "console/cells.h"
#include "console/draw_screen.h"
#include "line/framing.h"
#include "line/uart_ring.h"
#include "platform/host.h"
#include "screens/port_screen.h"
#include "screens/screens_fixture.h"
#include "screens/transfer_messages.h"
#include "support/device_tree.h"
#include "support/pty_pair.h"

namespace {

using namespace operations_test;
using testing_support::FakeHost;

using testing_support::Pty;

class PortSetting : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    label_texts();
    com_port = 1;
    ASSERT_FALSE(pty_.slave().empty());
    setenv("ZARNXU_COM1", "/nonexistent/zarnxu-com1", 1);
    setenv("ZARNXU_COM2", pty_.slave().c_str(), 1);
    // The device list comes from a scratch tree: empty unless a test adds devices.
    set_port_list_roots(devices_.dev().c_str(), devices_.sys().c_str());
  }
  void TearDown() override {
    platform::run_exit_hooks();  // closes the port before its pseudo-terminal goes
    unsetenv("ZARNXU_COM1");
    unsetenv("ZARNXU_COM2");
    set_port_list_roots(nullptr, nullptr);
    Line::in_force().choose_device(0, nullptr);
    Line::in_force().choose_device(1, nullptr);
  }
  void run(Script& script) {
    EXPECT_EQ(testing_support::run_program([] { process_com_port(); }), 0);
    EXPECT_EQ(script.phases_left(), 0u);
  }
  FakeHost host_;
  Pty pty_;
  testing_support::DeviceTree devices_;
};

struct DigitCase {
  const char* digit;
  const char* message;  // "" when the port opened
  const char* port_after;
};

void PrintTo(const DigitCase& c, std::ostream* os) {
  *os << "digit " << c.digit;
}

class TypedDigit : public PortSetting, public ::testing::WithParamInterface<DigitCase> {};

TEST_P(TypedDigit, IsCheckedAtOnce) {
  const DigitCase& c = GetParam();
  Script script(host_);
  script.type(c.digit).look([&] {
    const std::vector<std::string> expected =
        *c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{};
    EXPECT_EQ(script.messages(), expected);
    EXPECT_EQ(com_port, c.port_after[0] - '0');
    EXPECT_EQ(row_text(11, 39, 1), c.port_after);
    EXPECT_EQ(attr_at(11, 39), 0x70);
  });
  script.keys({key::kEsc});
  run(script);
  EXPECT_EQ(com_port, 1) << "Esc keeps the port the screen opened with";
}

INSTANTIATE_TEST_SUITE_P(Digits, TypedDigit,
                         ::testing::Values(DigitCase{"2", "", "2"}, DigitCase{"3", "T071", "1"},
                                           DigitCase{"7", "T069", "1"},
                                           DigitCase{"0", "T069", "1"}));

TEST_F(PortSetting, TypedPortThatOpensIsAcceptedWithF7) {
  Script script(host_);
  dxprint("left over", 12, 2, 7);
  script.type("2").keys({key::kF7});
  run(script);
  EXPECT_TRUE(script.messages().empty());
  EXPECT_EQ(com_port, 2);
  EXPECT_EQ(row_text(12, 2, 9), std::string(9, ' ')) << "rows 12 to 22 are cleared";
}

TEST_F(PortSetting, F7OnAPortThatCannotOpenStaysOnTheScreen) {
  Script script(host_);
  script.keys({key::kF7})
      .look([&] {
        EXPECT_EQ(script.messages(), std::vector<std::string>{"T071"});
        EXPECT_EQ(com_port, 1);
      })
      .type("2")
      .keys({key::kF7});
  run(script);
  EXPECT_EQ(com_port, 2);
}

TEST_F(PortSetting, TypedPortThatFailsOnF7GivesBackTheOpeningValue) {
  Script script(host_);
  script.type("2")
      .look([] { setenv("ZARNXU_COM2", "/nonexistent/zarnxu-com2", 1); })  // the adapter goes
      .keys({key::kF7})
      .look([&] {
        EXPECT_EQ(script.messages(), std::vector<std::string>{"T071"});
        EXPECT_EQ(com_port, 1) << "not the number that passed before";
        EXPECT_EQ(row_text(11, 39, 1), "1");
      })
      .keys({key::kEsc});
  run(script);
  EXPECT_EQ(com_port, 1);
}

TEST_F(PortSetting, LettersAndNavigationKeysChangeNothing) {
  Script script(host_);
  int bells = 0;
  script.look([&] { bells = host_.bells; })
      .type("x")
      .keys({key::kEnter, key::kUp, key::kDown, key::kLeft, key::kRight})
      .look([&] {
        EXPECT_EQ(host_.bells, bells + 1) << "only the letter beeps";
        EXPECT_EQ(com_port, 1);
        EXPECT_TRUE(script.messages().empty()) << "nothing was opened";
      })
      .keys({key::kF1});
  run(script);
  EXPECT_EQ(com_port, 1);
}

// The device list below the digit: ttyACM0 and ttyS0 are files that do not open as ttys,
// ttyUSB0 is an adapter with a by-id name that leads to a pseudo-terminal and is COM1;
// COM2 names a device that is not present.
class PortList : public PortSetting {
 protected:
  void SetUp() override {
    PortSetting::SetUp();
    acm0_ = devices_.tty("ttyACM0");
    s0_ = devices_.tty("ttyS0");
    devices_.legacy_port("ttyS0", 4);
    usb0_ = devices_.tty("ttyUSB0", pty_.slave());
    usb0_by_id_ = devices_.by_id("usb-FTDI_FT232R_USB_UART_A1234-if00-port0", "ttyUSB0");
    setenv("ZARNXU_COM1", usb0_.c_str(), 1);
    setenv("ZARNXU_COM2", "/nonexistent/zarnxu-com2", 1);
  }
  // The device row at `row` (1-based screen row), without its trailing blanks.
  static std::string list_row(int row) {
    std::string s = row_text(row, 2, 78);
    return s.erase(s.find_last_not_of(' ') + 1);
  }
  static std::string device_row(const char* marks, const std::string& path,
                                const std::string& name = "") {
    char line[200];
    std::snprintf(line, sizeof line, "%-9s %-20s", marks, path.c_str());
    std::string s = line;
    if (!name.empty()) s += "  " + name;
    return s.erase(s.find_last_not_of(' ') + 1);
  }
  // The port screen as the menu opens it, run until the script is used up.
  static void run_port_screen(const Script& script) {
    EXPECT_EQ(testing_support::run_program([] {
                draw_screen(15, 0);
                process_com_port();
              }),
              0);
    EXPECT_EQ(script.phases_left(), 0u);
  }
  std::string acm0_, s0_, usb0_, usb0_by_id_;
};

TEST_F(PortList, ShowsTheDevicesAndWhatEachPortStandsFor) {
  Script script(host_);
  script.look([&] {
    EXPECT_EQ(list_row(13), label(kTextDevicesPresent));
    EXPECT_EQ(list_row(14), device_row("", acm0_));
    EXPECT_EQ(list_row(15), device_row("", s0_));
    EXPECT_EQ(list_row(16), device_row("COM1", usb0_, "FTDI FT232R USB UART A1234"));
    EXPECT_EQ(list_row(17), "");
    EXPECT_EQ(list_row(21), "COM2      /nonexistent/zarnxu-com2  " + label(kTextNotPresent));
    EXPECT_EQ(list_row(22), label(kTextPortListKeys));
    EXPECT_EQ(row_text(11, 2, 4), label(93)) << "the screen above the list is as it was";
    EXPECT_EQ(row_text(11, 39, 1), "1");
  });
  script.keys({key::kEsc});
  run_port_screen(script);
}

// A port set to a device outside the list (zarnsim's pseudo-terminal, say; here any character
// device the fixture does not list) is shown as what it stands for; only a device that is not
// there is marked so.
TEST_F(PortList, APortOutsideTheListIsNotCalledAbsent) {
  const std::string outside = "/dev/null";
  setenv("ZARNXU_COM2", outside.c_str(), 1);
  Script script(host_);
  script.look([&] { EXPECT_EQ(list_row(21), "COM2      " + outside); });
  script.keys({key::kEsc});
  run_port_screen(script);
}

// The arrows and Enter change nothing on this screen: no highlight, no device given.
TEST_F(PortList, ArrowsAndEnterLeaveTheListAlone) {
  Script script(host_);
  script.keys({key::kDown, key::kDown, key::kLeft, key::kRight, key::kUp, key::kEnter})
      .look([&] {
        for (int row = 14; row <= 16; ++row) EXPECT_EQ(attr_at(row, 2), 7) << row;
        EXPECT_EQ(std::string(Line::in_force().chosen_device(0)), "");
        EXPECT_EQ(std::string(Line::in_force().chosen_device(1)), "");
        EXPECT_TRUE(script.messages().empty()) << "nothing was opened";
      })
      .keys({key::kEsc});
  run(script);
  EXPECT_EQ(com_port, 1);
}

// PgDn moves the highlight; F7 gives the highlighted device to the port the digit names and
// opens it there, for the rest of the run.
TEST_F(PortList, PgDnThenF7PointsThePortOfTheDigitAtTheDevice) {
  setenv("ZARNXU_COM1", "/nonexistent/zarnxu-com1", 1);
  Script script(host_);
  script.keys({key::kPgDn, key::kPgDn, key::kPgDn, key::kPgDn})
      .look([&] {
        EXPECT_EQ(attr_at(16, 2), 0x70) << "ttyUSB0, the last, highlighted";
        EXPECT_EQ(attr_at(16, 79), 0x70);
        EXPECT_EQ(attr_at(15, 2), 7);
        EXPECT_EQ(std::string(Line::in_force().chosen_device(0)), "") << "given only with F7";
      })
      .keys({key::kF7});
  run(script);
  EXPECT_TRUE(script.messages().empty());
  EXPECT_EQ(com_port, 1);
  EXPECT_TRUE(Line::in_force().is_open());
  // The by-id name follows the adapter when it comes back under another number.
  EXPECT_EQ(std::string(Line::in_force().device_path(0)), usb0_by_id_);
  EXPECT_EQ(std::string(Line::in_force().device_path(1)), "/nonexistent/zarnxu-com2");
}

// A highlighted device that does not open: its message with the list, then the digit and the
// devices as the screen opened with them, and the screen stays.
TEST_F(PortList, F7OnADeviceThatDoesNotOpenPutsEverythingBack) {
  Script script(host_);
  script
      .keys({key::kPgDn, key::kPgDn, key::kF7})  // ttyS0 is no tty
      .look([&] {
        EXPECT_EQ(script.messages(), std::vector<std::string>{"T071"});
        EXPECT_EQ(std::string(Line::in_force().device_path(0)), usb0_) << "not kept";
        EXPECT_EQ(list_row(16), device_row("COM1", usb0_, "FTDI FT232R USB UART A1234"));
        EXPECT_EQ(attr_at(15, 2), 7) << "the digit has the operator again";
        EXPECT_EQ(row_text(11, 39, 1), "1");
      })
      .keys({key::kEsc});
  run(script);
  EXPECT_EQ(std::string(Line::in_force().chosen_device(0)), "");
}

TEST_F(PortList, EscPutsBackTheDigitAndTheDevices) {
  setenv("ZARNXU_COM2", pty_.slave().c_str(), 1);
  Script script(host_);
  script.type("2")
      .keys({key::kPgDn, key::kPgDn, key::kPgDn, key::kPgUp})
      .look([&] {
        EXPECT_EQ(com_port, 2) << "opened at once";
        EXPECT_EQ(attr_at(15, 2), 0x70);
      })
      .keys({key::kEsc});
  run(script);
  EXPECT_TRUE(script.messages().empty());
  EXPECT_EQ(com_port, 1);
  EXPECT_EQ(std::string(Line::in_force().chosen_device(0)), "");
  EXPECT_EQ(std::string(Line::in_force().chosen_device(1)), "");
}

TEST_F(PortList, TheListScrollsToTheHighlightedDevice) {
  for (int i = 1; i <= 9; ++i) devices_.tty("ttyUSB" + std::to_string(i));  // 12 devices
  Script script(host_);
  script
      .keys({key::kPgDn, key::kPgDn, key::kPgDn, key::kPgDn, key::kPgDn, key::kPgDn, key::kPgDn,
             key::kPgDn, key::kPgDn, key::kPgDn})
      .look([&] {
        // Seven device rows fit above the row of the absent COM2.
        EXPECT_EQ(row_text(13, 72, 7), "4-10/12");
        EXPECT_EQ(attr_at(20, 2), 0x70);
        EXPECT_EQ(list_row(20), device_row("", devices_.dev().string() + "/ttyUSB7"));
        EXPECT_EQ(list_row(14), device_row("", devices_.dev().string() + "/ttyUSB1"));
      })
      .keys({key::kPgUp, key::kPgUp, key::kPgUp, key::kPgUp, key::kPgUp, key::kPgUp, key::kPgUp})
      .look([&] {
        EXPECT_EQ(attr_at(14, 2), 0x70) << "ttyUSB0, at the top of the window";
        EXPECT_EQ(list_row(14), device_row("COM1", usb0_, "FTDI FT232R USB UART A1234"));
        EXPECT_EQ(row_text(13, 72, 7), " 3-9/12");
      })
      .keys({key::kEsc});
  run(script);
}

// Away from the port screen a port that does not open gives its message and leaves the screen
// it is on as it is (the terminal information window of the read screen, say).
TEST_F(PortList, APortThatDoesNotOpenElsewhereKeepsItsScreen) {
  setenv("ZARNXU_COM1", "/nonexistent/zarnxu-com1", 1);
  dxprint("the operation's own screen", 14, 2, 7);
  std::string during;
  host_.on_idle = [&] {
    if (row_text(24, 2, 4) != "T071") return;
    during = list_row(14);
    host_.key_at(host_.now_ms, key::kF8);
  };
  EXPECT_EQ(testing_support::run_program([] { EXPECT_EQ(check_com_port(1), 0); }), 0);
  EXPECT_EQ(during, "the operation's own screen");
  EXPECT_EQ(list_row(16), "");
}

}  // namespace
