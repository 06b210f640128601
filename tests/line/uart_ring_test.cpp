// The driver's rings, the port settings and the frame trace.
#include "line/uart_ring.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "line/framing.h"
#include "line/line_fixture.h"
#include "line/terminal_query.h"
#include "platform/serial_tty.h"
#include "screens/query_screen.h"
#include "sim/pos_terminal.h"
#include "state/program_state.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Every test here starts with port 0 already open on the simulated link, so bytes put in the send
// ring or scripted as replies have a line to travel on.
class Driver : public serial_test::SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    ASSERT_EQ(link.line().open(0), 0);
  }
  // One millisecond of virtual time, with no event to wake the wait early; the tests call it to
  // let bytes pass between the rings and the link.
  void let_line_move() { host.wait(host.now_ms + 1, platform::kWakeNone); }
  testing_support::SimLink link;
};

// With the link refusing writes, bytes 1 to 2047 return 0 and the next returns 1 without being
// stored: the later retry brings the total sent to exactly 2048.
TEST_F(Driver, SendRingRefusesTheByteAfter2047UntilTheLineTakesSome) {
  link.accept_writes = false;
  for (int i = 0; i < 2047; ++i) ASSERT_EQ(b_com_out(static_cast<int16_t>(i)), 0) << i;
  EXPECT_EQ(b_com_out(0x77), 1);
  link.accept_writes = true;
  let_line_move();
  EXPECT_EQ(b_com_out(0x77), 0);
  let_line_move();
  ASSERT_EQ(link.sent.size(), 2048u);
  // Only the low byte of the argument goes out, so i = 256 arrives as 0.
  for (int i = 0; i < 2047; ++i) ASSERT_EQ(link.sent[i], i & 0xFF) << i;
  EXPECT_EQ(link.sent.back(), 0x77);
}

TEST_F(Driver, ReceiveRingKeepsTheFirst2048BytesInOrder) {
  Bytes incoming(2049);
  for (std::size_t i = 0; i < incoming.size(); ++i) incoming[i] = static_cast<uint8_t>(i * 7);
  link.reply_after(0, incoming);
  let_line_move();
  for (std::size_t i = 0; i < 2048; ++i) {
    ASSERT_EQ(b_bytes_avail(), 1) << i;
    ASSERT_EQ(b_com_in(), incoming[i]) << i;
  }
  EXPECT_EQ(b_bytes_avail(), 0) << "the 2049th byte was lost";
  // An empty ring reads as 0, and the lost byte was 0 too (2048 * 7 = 56 * 256), so the count
  // checks around this one tell the two apart.
  EXPECT_EQ(b_com_in(), 0);
  EXPECT_EQ(Line::in_force().rx().count, 0);
}

TEST_F(Driver, CheckFailsOnceTheLineHasGone) {
  link.hang_up();
  let_line_move();
  EXPECT_FALSE(Line::in_force().is_open());
  // A match at position 0 makes this a prefix test; what follows the colon is left open.
  EXPECT_EQ(std::string(link.line().failure()).rfind("Line hung up: ", 0), 0u);
  EXPECT_EQ(b_com_out(0x01), 0) << "a line that has gone swallows bytes, never blocks";
  EXPECT_EQ(link.line().open(0), 0);
}

struct PathCase {
  const char* com1;  // nullptr: not set
  const char* com2;
  const char* port0;
  const char* port1;
};

class DevicePaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(DevicePaths, ComeFromTheSettings) {
  const PathCase& c = GetParam();
  // A null value removes the variable, so one inherited from the caller's environment cannot alter
  // a case.
  auto set = [](const char* name, const char* v) {
    if (v != nullptr)
      ::setenv(name, v, 1);
    else
      ::unsetenv(name);
  };
  set("ZARNXU_COM1", c.com1);
  set("ZARNXU_COM2", c.com2);
  // Constructed only after both variables are in place, so it cannot miss them.
  const Line line;
  EXPECT_STREQ(line.device_path(0), c.port0);
  EXPECT_STREQ(line.device_path(1), c.port1);
  ::unsetenv("ZARNXU_COM1");
  ::unsetenv("ZARNXU_COM2");
}

INSTANTIATE_TEST_SUITE_P(
    Settings, DevicePaths,
    ::testing::Values(PathCase{nullptr, nullptr, "/dev/ttyS0", "/dev/ttyS1"},
                      PathCase{"/dev/ttyUSB0", nullptr, "/dev/ttyUSB0", "/dev/ttyS1"},
                      PathCase{"", "/tmp/pty-link", "/dev/ttyS0", "/tmp/pty-link"}));

TEST_F(Driver, TraceRecordsFramesAndWhatBecameOfThem) {
  const std::string path =
      ::testing::TempDir() + "zarnxu_trace_" + std::to_string(::getpid()) + ".txt";
  std::remove(path.c_str());
  ::setenv("ZARNXU_TRACE", path.c_str(), 1);
  // Reset after each change of the variable, so that neither an earlier trace state nor this one
  // carries over.
  platform::trace_reset();
  zsim::Options o;
  // One NAK on the first frame forces a repeat, yet stays below the number that ends the query.
  o.faults = {zsim::FaultRule{zsim::FaultKind::kNak, 1, 1, 0.0, 0}};
  zsim::PosTerminal term(o);
  link.connect(&term);
  EXPECT_EQ(read_pos_parameters(), 1);
  ::unsetenv("ZARNXU_TRACE");
  platform::trace_reset();

  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  const std::string trace = all.str();
  EXPECT_NE(trace.find("TX      5 01 02 00 03 03 | query"), std::string::npos) << trace;
  EXPECT_NE(trace.find("RX      1 15 | NAK"), std::string::npos) << trace;
  // The length 08 00, low byte first, counts everything after it, checksum included; the checksum
  // is 03 ^ 02 ^ 60 = 61.
  EXPECT_NE(trace.find("RX     11 01 08 00 03 00 02 00 00 00 60 61 | accepted"), std::string::npos)
      << trace;
  EXPECT_NE(trace.find("TX      5 01 02 00 07 07 | query"), std::string::npos) << trace;
  std::remove(path.c_str());
}

}  // namespace
