// Serial port setting: every typed digit is checked and opened at once; F7 accepts, F1/Esc
// keeps the port the screen opened with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "console/console.h"
#include "operations/zarnps.h"
#include "ops_support.h"
#include "platform/host.h"

namespace {

using namespace ops_test;
using testing_support::FakeHost;

// A pseudo-terminal whose far end stands for a serial port that opens.
class Pty {
 public:
  // slave_ is filled only when opening, granting and unlocking all succeed, so an empty name means
  // failure, and SetUp asserts on it. O_NOCTTY keeps the pseudo-terminal from becoming the test's
  // controlling terminal.
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) slave_ = ptsname(master_);
  }
  ~Pty() {
    if (master_ >= 0) close(master_);
  }
  const std::string& slave() const { return slave_; }

 private:
  int master_ = -1;
  std::string slave_;
};

// Port 1 names a path that does not exist and port 2 a working pseudo-terminal. The screen
// therefore starts on a port that fails, and "2" is the digit that opens.
class PortSetting : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    label_texts();
    set_field(com_port, 1, "1");
    ASSERT_FALSE(pty_.slave().empty());
    setenv("ZARNXU_COM1", "/nonexistent/zarnxu-com1", 1);
    setenv("ZARNXU_COM2", pty_.slave().c_str(), 1);
  }
  void TearDown() override {
    platform::run_exit_hooks();  // closes the port before its pseudo-terminal goes
    unsetenv("ZARNXU_COM1");
    unsetenv("ZARNXU_COM2");
  }
  // The Script must exist before this call, because its constructor hooks the host's idle callback
  // that feeds the keys. Zero phases left proves that the screen did not close before the script
  // was through.
  void run(Script& script) {
    EXPECT_EQ(testing_support::run_program([] { process_com_port(); }), 0);
    EXPECT_EQ(script.phases_left(), 0u);
  }
  FakeHost host_;
  Pty pty_;
};

struct DigitCase {
  const char* digit;
  const char* message;  // "" when the port opened
  const char* port_after;
};

// gtest finds this by name and prints the digit when a case fails, instead of the raw bytes of the
// struct.
void PrintTo(const DigitCase& c, std::ostream* os) {
  *os << "digit " << c.digit;
}

class TypedDigit : public PortSetting, public ::testing::WithParamInterface<DigitCase> {};

TEST_P(TypedDigit, IsCheckedAtOnce) {
  const DigitCase& c = GetParam();
  Script script(host_);
  // The check runs only once the typed key has been consumed and any message acknowledged, so it
  // sees the settled screen.
  script.type(c.digit).look([&] {
    const std::vector<std::string> expected =
        *c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{};
    EXPECT_EQ(script.messages(), expected);
    EXPECT_EQ(std::string(com_port), c.port_after);
    EXPECT_EQ(row_text(11, 39, 1), c.port_after);
    EXPECT_EQ(attr_at(11, 39), 0x70);
  });
  // For "2" the field has already changed to the new port, so Esc has to put "1" back. For the
  // refused digits it is "1" already.
  script.keys({key::kEsc});
  run(script);
  EXPECT_EQ(std::string(com_port), "1") << "Esc keeps the port the screen opened with";
}

// "3" gets T071, the same text F7 gives on the missing port 1, while "7" and "0" get T069. After
// each refusal the field shows "1" again.
INSTANTIATE_TEST_SUITE_P(Digits, TypedDigit,
                         ::testing::Values(DigitCase{"2", "", "2"}, DigitCase{"3", "T071", "1"},
                                           DigitCase{"7", "T069", "1"},
                                           DigitCase{"0", "T069", "1"}));

TEST_F(PortSetting, TypedPortThatOpensIsAcceptedWithF7) {
  Script script(host_);
  // This goes on the screen before the program runs, so the nine blanks expected at the end can
  // only come from the clearing.
  dxprint("left over", 12, 2, 7);
  script.type("2").keys({key::kF7});
  run(script);
  EXPECT_TRUE(script.messages().empty());
  EXPECT_EQ(std::string(com_port), "2");
  EXPECT_EQ(row_text(12, 2, 9), std::string(9, ' ')) << "rows 12 to 22 are cleared";
}

TEST_F(PortSetting, F7OnAPortThatCannotOpenStaysOnTheScreen) {
  Script script(host_);
  // F7 comes without a typed digit, so it tries port 1 itself, which cannot open. The "2" and
  // second F7 that follow prove that the screen is still taking input.
  script.keys({key::kF7})
      .look([&] {
        EXPECT_EQ(script.messages(), std::vector<std::string>{"T071"});
        EXPECT_EQ(std::string(com_port), "1");
      })
      .type("2")
      .keys({key::kF7});
  run(script);
  EXPECT_EQ(std::string(com_port), "2");
}

TEST_F(PortSetting, TypedPortThatFailsOnF7GivesBackTheOpeningValue) {
  Script script(host_);
  // The first "2" passes its check, and only then does the variable change. F7 must therefore open
  // the port again instead of relying on the earlier result.
  script.type("2")
      .look([] { setenv("ZARNXU_COM2", "/nonexistent/zarnxu-com2", 1); })  // the adapter goes
      .keys({key::kF7})
      .look([&] {
        EXPECT_EQ(script.messages(), std::vector<std::string>{"T071"});
        EXPECT_EQ(std::string(com_port), "1") << "not the number that passed before";
        EXPECT_EQ(row_text(11, 39, 1), "1");
      })
      .keys({key::kEsc});
  run(script);
  EXPECT_EQ(std::string(com_port), "1");
}

TEST_F(PortSetting, LettersAndNavigationKeysChangeNothing) {
  Script script(host_);
  int bells = 0;
  // The count is taken once the screen is up, so a beep made while opening it would not spoil the
  // comparison.
  script.look([&] { bells = host_.bells; })
      .type("x")
      .keys({key::kEnter, key::kUp, key::kDown, key::kLeft, key::kRight})
      .look([&] {
        EXPECT_EQ(host_.bells, bells + 1) << "only the letter beeps";
        EXPECT_EQ(std::string(com_port), "1");
        EXPECT_TRUE(script.messages().empty()) << "nothing was opened";
      })
      .keys({key::kF1});
  // The script leaves with F1, which keeps the opening port just as Esc does.
  run(script);
  EXPECT_EQ(std::string(com_port), "1");
}

}  // namespace
