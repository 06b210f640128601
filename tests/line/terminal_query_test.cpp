// The terminal information query against the simulated terminal on the virtual clock.
#include "line/terminal_query.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "line/framing.h"
#include "line/line_fixture.h"
#include "line/uart_ring.h"
#include "screens/query_screen.h"
#include "sim/pos_terminal.h"
#include "state/program_state.h"
#include "support/fault_rules.h"

namespace {

using serial_test::kF5;
using serial_test::kF6;
using serial_test::kF8;
using zsim::FaultKind;
using zsim::FaultRule;

constexpr int kTextAskingTerminal = 137;

using testing_support::on_frames;

class Query : public serial_test::SerialTest {
 protected:
  zsim::PosTerminal& start(const zsim::Options& o) {
    link_.reset();
    term_.emplace(o);
    link_.emplace(*term_);
    return *term_;
  }
  void TearDown() override {
    link_.reset();
    SerialTest::TearDown();
  }
  bool paged() const {
    return gv_read_cmd == 5 && gv_write_cmd == 6 && gv_read_op == 6 && gv_write_op == 7;
  }
  bool basic() const {
    return gv_read_cmd == 1 && gv_write_cmd == 2 && gv_read_op == 2 && gv_write_op == 3;
  }
  std::optional<zsim::PosTerminal> term_;
  std::optional<testing_support::SimLink> link_;
};

TEST_F(Query, StandardReplyGivesTheTextsAndThePagedSet) {
  zsim::Options o;
  o.ram_kb = 512;
  o.db_start = 0x60000;
  o.version = "0300";
  start(o);
  EXPECT_EQ(read_pos_parameters(), 1);
  EXPECT_EQ(memory_size, 512);
  EXPECT_EQ(memory_start_adr, 0x60000);
  EXPECT_EQ(program_size, 128);
  EXPECT_EQ(transfer_size, 128);
  EXPECT_EQ(transfer_start_adr, 0x60000);
  EXPECT_EQ(gv_tovik_test, 0);
  EXPECT_TRUE(paged());
  EXPECT_EQ(operation, 2);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(serial_test::trimmed(testing_support::row_text(24)), "") << "the hint is gone";
}

TEST_F(Query, TovikReplyAddsTheSecondAddressAndNeverAsksTheVersion) {
  zsim::Options o;
  o.ram_kb = 512;
  o.db_start = 0x60000;
  o.second_address = 0x80000;
  o.version = "0300";
  zsim::PosTerminal& t = start(o);
  gv_real_bios_version = 304;
  EXPECT_EQ(read_pos_parameters(), 1);
  EXPECT_EQ(gv_tovik_test, 1);
  EXPECT_EQ(memory_size, 512);
  EXPECT_EQ(program_size, 640);  // 512 - 384 + 512
  EXPECT_TRUE(basic());
  EXPECT_EQ(t.counters().version_queries, 0);
  EXPECT_EQ(gv_real_bios_version, 304) << "the previous version stays";
}

struct VersionCase {
  const char* name;
  std::optional<std::string> digits;
  int16_t real, limited;
  bool paged;
};

class Version : public Query, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(Version, ChoosesTheCommandSet) {
  const VersionCase& c = GetParam();
  zsim::Options o;
  o.version = c.digits;
  start(o);
  gv_real_bios_version = gv_bios_version = 111;  // from an earlier query
  mark_start();
  EXPECT_EQ(read_pos_parameters(), 1);
  EXPECT_EQ(gv_real_bios_version, c.real);
  EXPECT_EQ(gv_bios_version, c.limited);
  EXPECT_EQ(paged(), c.paged);
  EXPECT_EQ(basic(), !c.paged);
  if (!c.digits) {
    // Asked twice, one lost reply being no proof of a terminal without a version: two waits
    // of one second each for an answer that never comes, and no guard after them.
    EXPECT_EQ(term_->counters().version_queries, 2);
    EXPECT_GE(elapsed_ms(), 2000);
    EXPECT_LE(elapsed_ms(), 2200);
  }
}

INSTANTIATE_TEST_SUITE_P(Digits, Version,
                         ::testing::Values(VersionCase{"V0300", "0300", 300, 300, true},
                                           VersionCase{"V0200", "0200", 200, 200, true},
                                           VersionCase{"V0250", "0250", 250, 250, false},
                                           VersionCase{"V0304", "0304", 304, 300, true},
                                           VersionCase{"LeadingBlank", " 300", 300, 300, true},
                                           VersionCase{"HighBitsCleared", "\xB0\xB3\xB0\xB0", 300,
                                                       300, true},
                                           VersionCase{"NoReply", std::nullopt, 111, 111, false}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// NAKs and time-outs are counted separately; the fourth of a kind ends the query.
struct TroubleCase {
  const char* name;
  std::vector<FaultRule> faults;
  int16_t result;
  std::vector<std::string> messages;
};

class Trouble : public Query, public ::testing::WithParamInterface<TroubleCase> {};

TEST_P(Trouble, IsCountedByKind) {
  const TroubleCase& c = GetParam();
  zsim::Options o;
  o.faults = c.faults;
  start(o);
  EXPECT_EQ(read_pos_parameters(), c.result);
  EXPECT_EQ(messages(), c.messages);
  EXPECT_EQ(operation, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Counting, Trouble,
    ::testing::Values(
        TroubleCase{"ThreeNaksThenSuccess", {on_frames(FaultKind::kNak, 1, 3)}, 1, {}},
        TroubleCase{"FourthNak", {on_frames(FaultKind::kNak, 1, 4)}, 0, {"T78"}},
        // A damaged reply is taken for the start of the longer form, whose rest never comes.
        TroubleCase{
            "DamagedRepliesTimeOut", {on_frames(FaultKind::kWrongChecksum, 1, 4)}, 0, {"T72"}},
        TroubleCase{"ThreeTimeoutsThenSuccess", {on_frames(FaultKind::kLostReply, 1, 3)}, 1, {}},
        TroubleCase{"FourthTimeout", {on_frames(FaultKind::kLostReply, 1, 4)}, 0, {"T72"}},
        TroubleCase{"ThreeOfEachThenSuccess",
                    {on_frames(FaultKind::kNak, 1, 3), on_frames(FaultKind::kLostReply, 4, 3)},
                    1,
                    {}},
        // The late reply to the first request answers the second; nothing is counted twice.
        TroubleCase{"LateReplyThenSuccess", {on_frames(FaultKind::kLateReply, 1, 1, 5300)}, 1, {}}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The figures are asked for twice and taken only when two replies in a row agree; a reply
// with a byte after it may be misframed and is asked for again. The byte is seen before the
// next reply, so on a clean line no reply waits for a quiet line; one coming just after the
// next request went out is passed over before that reply's start byte, and from then on each
// reply is followed by a wait for a quiet line. A terminal that never gives the same figures twice
// ends the query with the not-answering message.
struct AgreeCase {
  const char* name;
  std::string replies;  // per parameter query: A or B (two terminals' figures), + = a stray after
  int16_t result;
  const char* memory_size;
  std::size_t queries;
  std::vector<std::string> messages;
};

class Agreement : public Query, public ::testing::WithParamInterface<AgreeCase> {};

TEST_P(Agreement, TwoRepliesInARowMustAgree) {
  const AgreeCase& c = GetParam();
  testing_support::SimLink link;  // scripted: the version query goes unanswered
  std::size_t queries = 0;
  std::size_t next = 0;
  link.on_frame = [&](const std::vector<uint8_t>& f) {
    if (f[3] != 0x03) return;
    ++queries;
    if (next >= c.replies.size()) return;
    const bool a = c.replies[next++] == 'A';
    link.reply_after(5, testing_support::frame_of(
                            {0x03}, {0x00, static_cast<uint8_t>(a ? 0x02 : 0x01), 0, 0, 0, 0x06}));
    if (next < c.replies.size() && c.replies[next] == '+') {
      ++next;
      link.reply_after(6, {0x5A});
    }
  };
  EXPECT_EQ(read_pos_parameters(), c.result);
  if (c.result == 1) {
    EXPECT_STREQ(size_text(memory_size).c_str(), c.memory_size);
  }
  EXPECT_EQ(queries, c.queries);
  EXPECT_EQ(messages(), c.messages);
}

INSTANTIATE_TEST_SUITE_P(
    Figures, Agreement,
    ::testing::Values(AgreeCase{"SameTwice", "AA", 1, " 512K", 2, {}},
                      AgreeCase{"DisagreeingThenTheSecondAgain", "ABB", 1, " 256K", 3, {}},
                      AgreeCase{"StrayByteAfterAReply", "A+AA", 1, " 512K", 3, {}},
                      AgreeCase{"NeverTheSameTwice", "ABABAB", 0, "", 5, {"T72"}}),
    [](const auto& tp) { return std::string(tp.param.name); });

// A byte inserted on the line inside the version reply, of a value that makes the byte at
// the checksum place match: the version is taken shifted ("0?30", no version of the paged
// set) unless the real checksum behind it is seen. It comes as the reply's own bytes came,
// so on a line that carries replies faster than 19200 baud the wait for it lasts as long
// as the gaps seen inside replies need, and on a slower line as a USB adapter needs.
struct VersionTailCase {
  const char* name;
  int64_t reply_ms;         // from a request to its reply (whole, or its first half)
  int64_t gap_ms;           // between a reply's two halves; 0: it comes whole
  int64_t checksum_behind;  // ms from the damaged version reply to its real checksum; -1: clean
  std::size_t version_requests;
  int64_t min_ms, max_ms;  // the query's time
  friend void PrintTo(const VersionTailCase& c, std::ostream* os) { *os << c.name; }
};

class VersionTail : public Query, public ::testing::WithParamInterface<VersionTailCase> {};

TEST_P(VersionTail, RealChecksumBehindTheReplyIsSeen) {
  const VersionTailCase& c = GetParam();
  testing_support::SimLink link;
  std::vector<uint8_t> digits = {'0', '3', '0', '0'};
  digits.resize(16, ' ');
  const std::vector<uint8_t> version = testing_support::frame_of({0x07}, digits);
  std::size_t version_requests = 0;
  const auto answer = [&](std::vector<uint8_t> reply) {
    if (c.gap_ms == 0) {
      link.reply_after(c.reply_ms, reply);
      return;
    }
    const auto half = reply.begin() + static_cast<long>(reply.size() / 2);
    link.reply_after(c.reply_ms, {reply.begin(), half});
    link.reply_after(c.reply_ms + c.gap_ms, {half, reply.end()});
  };
  link.on_frame = [&](const std::vector<uint8_t>& f) {
    if (f[3] == 0x03) answer(testing_support::frame_of({0x03}, {0x00, 0x02, 0, 0, 0, 0x06}));
    if (f[3] != 0x07) return;
    if (++version_requests > 1 || c.checksum_behind < 0) return answer(version);
    // The last data byte lands on the checksum place; the inserted byte makes it match.
    uint8_t x = digits.back();
    for (std::size_t i = 3; i + 2 < version.size(); ++i) x ^= version[i];
    std::vector<uint8_t> damaged(version.begin(), version.end() - 1);
    damaged.insert(damaged.begin() + 5, x);
    answer(damaged);
    link.reply_after(c.reply_ms + c.gap_ms + c.checksum_behind, {version.back()});
  };
  mark_start();
  EXPECT_EQ(read_pos_parameters(), 1);
  EXPECT_EQ(version_requests, c.version_requests);
  EXPECT_EQ(gv_real_bios_version, 300);
  EXPECT_TRUE(paged());
  EXPECT_GE(elapsed_ms(), c.min_ms);
  EXPECT_LE(elapsed_ms(), c.max_ms);
}

// Replies of 11 and 21 bytes take 6 and 12 ms at 19200 baud, their requests 3 ms more.
INSTANTIATE_TEST_SUITE_P(
    Figures, VersionTail,
    ::testing::Values(VersionTailCase{"FastLineClean", 0, 0, -1, 1, 0, 5},
                      VersionTailCase{"FastLineChecksumRightBehind", 0, 0, 0, 2, 0, 10},
                      // Halves 4 ms apart: the wait after a reply outlasts twice that.
                      VersionTailCase{"FastLineWithGapsChecksumAfterAGap", 0, 4, 6, 2, 0, 60},
                      VersionTailCase{"SlowLineClean", 16, 0, -1, 1, 80, 100},
                      VersionTailCase{"SlowLineChecksumHeldBack", 16, 0, 30, 2, 160, 190}),
    [](const auto& tp) { return std::string(tp.param.name); });

// A longer reply whose seventh data byte happens to be the short form's checksum is taken
// for the short form by the framing; the four bytes left after it make it the longer form.
TEST_F(Query, LongerReplyThatLooksShortIsTakenWhole) {
  testing_support::SimLink link;
  // RAM 512 K, database 60000H, second address 80000H; data byte 6 = 03 ^ 00 ^ 02 ^ 60.
  const std::vector<uint8_t> longer = testing_support::frame_of(
      {0x03}, {0x00, 0x02, 0x00, 0x00, 0x00, 0x60, 0x61, 0x00, 0x00, 0x80});
  link.on_frame = [&](const std::vector<uint8_t>& f) {
    if (f[3] == 0x03) link.reply_after(5, longer);
  };
  EXPECT_EQ(read_pos_parameters(), 1);
  EXPECT_EQ(gv_tovik_test, 1);
  EXPECT_EQ(program_size, 640);  // 512 - 384 + 512
  EXPECT_TRUE(basic());
  EXPECT_EQ(link.frames.size(), 2u) << "asked twice, no version query";
}

TEST_F(Query, RamOf48KIsRejected) {
  zsim::Options o;
  o.ram_kb = 48;
  o.db_start = 0x00000;
  start(o);
  EXPECT_EQ(read_pos_parameters(), 0);
  EXPECT_EQ(messages(), std::vector<std::string>{"T57"});
  EXPECT_EQ(memory_size, 48);
  EXPECT_EQ(operation, 2);
}

// RAM that ends at or below the database start leaves no database: the query still gives
// the terminal's figures as they are, for flash writes and the memory allocation change;
// the read and the write of the database range refuse them.
TEST_F(Query, NoDatabaseAboveItsStartGivesTheFiguresAsTheyAre) {
  const struct {
    int ram_kb;
    const char* size;
  } cases[] = {{128, "-256K"}, {384, "   0K"}, {416, "  32K"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ram_kb);
    zsim::Options o;
    o.ram_kb = c.ram_kb;
    o.db_start = 0x60000;
    o.version = "0300";
    start(o);
    shown.clear();
    gv_read_cmd = 0;
    transfer_size = 64;
    transfer_start_adr = 0x70000;
    EXPECT_EQ(read_pos_parameters(), 1);
    EXPECT_TRUE(shown.empty());
    EXPECT_STREQ(size_text(transfer_size).c_str(), c.size);
    EXPECT_STREQ(size_text(program_size).c_str(), c.size);
    EXPECT_EQ(transfer_start_adr, 0x60000);
    EXPECT_EQ(gv_read_cmd, 5) << "the paged set chosen";
    EXPECT_EQ(operation, 2);
  }
}

TEST_F(Query, PortThatDoesNotOpenEndsTheQuery) {
  start(zsim::Options{});
  link_->present = false;
  EXPECT_EQ(read_pos_parameters(), 0);
  EXPECT_EQ(messages(), std::vector<std::string>{"T71"});
  EXPECT_EQ(operation, 1) << "left as it was when the port failed";
}

// F6, or F1 or Esc (the keys that leave a screen), while the terminal keeps silent and row
// 24 says that it is being asked: the stop dialog waits for F8, refusing other keys.
struct StopCase {
  const char* name;
  std::optional<std::string> version;
  int64_t f6_at_ms;
  int key;
};

class Stop : public Query, public ::testing::WithParamInterface<StopCase> {};

TEST_P(Stop, ShowsTheStopDialog) {
  const StopCase& c = GetParam();
  zsim::Options o;
  o.version = c.version;
  if (c.version) o.faults = {on_frames(FaultKind::kLostReply, 1, 10)};
  start(o);
  const int bells = host.bells;
  // The key, and a key the dialog refuses, once the query has waited that long; row 24 as
  // it was then.
  const int64_t press_at = host.now_ms + c.f6_at_ms;
  bool pressed = false;
  std::string waiting_row24;
  int waiting_attr = 0;
  const auto note_continue = host.on_idle;
  host.on_idle = [&] {
    if (!pressed && host.now_ms >= press_at) {
      waiting_row24 = serial_test::trimmed(testing_support::row_text(24, 2, 40));
      waiting_attr = testing_support::attr_at(24, 2);
      host.keys({c.key, 'x'});
      pressed = true;
      return;
    }
    note_continue();
  };
  EXPECT_EQ(read_pos_parameters(), 0);
  EXPECT_EQ(waiting_row24, "T" + std::to_string(kTextAskingTerminal));
  EXPECT_EQ(waiting_attr, 0x70);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].row24, "T80");
  EXPECT_EQ(shown[0].row24_attr, 0x70);
  EXPECT_EQ(shown[0].row6, "T35");
  EXPECT_EQ(host.bells - bells, 3) << "the stop key, the dialog, and the refused key";
  EXPECT_EQ(serial_test::trimmed(testing_support::row_text(24, 1, 80)), "");
  EXPECT_EQ(operation, 2);
  EXPECT_EQ(gv_read_cmd, 0) << "no command set chosen";
}

INSTANTIATE_TEST_SUITE_P(
    Dialog, Stop,
    ::testing::Values(StopCase{"DuringTheParameterQuery", "0300", 2000, kF6},
                      StopCase{"DuringTheVersionQuery", std::nullopt, 500, kF6},
                      StopCase{"EscDuringTheParameterQuery", "0300", 2000, key::kEsc},
                      StopCase{"F1DuringTheVersionQuery", std::nullopt, 500, key::kF1}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(Query, PauseAndContinueRestartTheWait) {
  zsim::Options o;
  o.faults = {on_frames(FaultKind::kLateReply, 1, 1, 9000)};
  zsim::PosTerminal& t = start(o);
  host.key_at(host.now_ms + 2000, kF5);
  host.key_at(host.now_ms + 6000, kF8);
  EXPECT_EQ(read_pos_parameters(), 1);
  // Two parameter queries and the version query.
  EXPECT_EQ(t.counters().frames_received, 3) << "no repeat: the paused time did not count";
  EXPECT_TRUE(shown.empty());
}

// The line drops in the middle of a reply, of either query: the query ends at once with
// the terminal-not-answering message while row 25 names the line that hung up, and the
// next query opens the line again.
TEST_F(Query, HangUpEndsTheQueryAtOnceAndTheNextQueryWorks) {
  for (int64_t frame : {1, 2}) {  // the parameter query, the version query
    SCOPED_TRACE(frame);
    zsim::Options o;
    o.version = "0300";
    o.faults = {on_frames(FaultKind::kHangUp, frame, 1)};
    start(o);
    shown.clear();
    const int waits = host.waits;
    mark_start();
    EXPECT_EQ(read_pos_parameters(), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{"T72"});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].row25, " Line hung up: " + std::string(Line::in_force().device_path(0)));
    EXPECT_EQ(serial_test::trimmed(testing_support::row_text(25, 1, 73)), "") << "cleared";
    EXPECT_FALSE(Line::in_force().is_open());
    EXPECT_LT(elapsed_ms(), 500) << "no time-out waited for";
    EXPECT_LE(host.waits - waits, 20);
    EXPECT_EQ(gv_read_cmd, 0) << "no command set chosen from a dead line's silence";
  }
  shown.clear();
  EXPECT_EQ(read_pos_parameters(), 1);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(link_->opens(), 2);
}

}  // namespace
