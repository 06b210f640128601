// Frames, the acknowledgement cycle, replies and time-outs, against a scripted peer on the
// virtual clock.
#include "line/framing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "line/line_fixture.h"
#include "line/transfer_observer.h"
#include "line/uart_ring.h"
#include "screens/transfer_messages.h"
#include "state/exchange_modes.h"
#include "state/program_state.h"

namespace {

using Bytes = std::vector<uint8_t>;
using serial_test::kF5;
using serial_test::kF6;
using serial_test::kF8;
using testing_support::frame_of;

class Framing : public serial_test::SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    ASSERT_EQ(pms_comms_init(Line::in_force(), 1, kLineControl8N2), 0);
  }
  testing_support::SimLink link;
};

// ---- Frames on the wire ----

struct FrameCase {
  const char* name;
  Bytes header;
  Bytes data;
  Bytes wire;
};

class FrameBytes : public Framing, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameBytes, AreStartLengthHeaderDataAndXor) {
  const FrameCase& c = GetParam();
  if (c.data.empty())
    EXPECT_EQ(send_read_mem_size_cmd(c.header.data(), static_cast<int16_t>(c.header.size()), 0), 0);
  else
    EXPECT_EQ(pms_comms_tx(c.data.data(), static_cast<int16_t>(c.data.size()), c.header.data(),
                           static_cast<int16_t>(c.header.size()), 0, 2),
              LinkResult::kRequestSent);
  // On the line as soon as it is whole: the terminal can start on it before the wait for
  // its answer is made ready.
  EXPECT_EQ(link.sent, c.wire);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameBytes,
    ::testing::Values(FrameCase{"QueryParameters", {0x03}, {}, {0x01, 0x02, 0x00, 0x03, 0x03}},
                      FrameCase{"QueryVersion", {0x07}, {}, {0x01, 0x02, 0x00, 0x07, 0x07}},
                      FrameCase{"HeaderAndData",
                                {0x02, 0x00, 0x00, 0x00, 0x80, 0x03, 0x00},
                                {0xAA, 0x55, 0x0F},
                                {0x01, 0x0B, 0x00, 0x02, 0x00, 0x00, 0x00, 0x80, 0x03, 0x00, 0xAA,
                                 0x55, 0x0F, 0x71}}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(Framing, FrameLargerThanTheTransmitBufferIsRefusedAndNothingIsSent) {
  const Bytes header{0x02};
  const Bytes data(1020, 0x11);  // 1 + 1020 + 4 = 1025 bytes
  EXPECT_EQ(pms_comms_tx(data.data(), 1020, header.data(), 1, 0, 3), LinkResult::kNotQueued);
  const Bytes fits(1019, 0x11);
  link.on_frame = [&](const Bytes&) { link.reply_after(1, {0x06}); };
  EXPECT_EQ(pms_comms_tx(fits.data(), 1019, header.data(), 1, 0, 3), LinkResult::kAccepted);
  ASSERT_EQ(link.frames.size(), 1u);
  EXPECT_EQ(link.frames[0].size(), 1024u);
}

// ---- The acknowledgement cycle of a write ----

struct AckCase {
  const char* name;
  std::string answers;  // per transmission: A = ACK, N = NAK, x = another byte, - = silence
  LinkResult result;
  std::size_t transmissions;
  int64_t min_ms, max_ms;  // time the cycle takes
};

class AckCycle : public Framing, public ::testing::WithParamInterface<AckCase> {};

TEST_P(AckCycle, SendsUpToThreeTimes) {
  const AckCase& c = GetParam();
  operation = 3;
  link.on_frame = [&](const Bytes&) {
    const std::size_t i = link.frames.size() - 1;
    const char a = i < c.answers.size() ? c.answers[i] : '-';
    if (a == 'A') link.reply_after(20, {0x06});
    if (a == 'N') link.reply_after(20, {0x15});
    if (a == 'x') link.reply_after(20, {0x00});
  };
  const Bytes header{0x02, 0x00, 0x00, 0x00, 0x60, 0x01, 0x00};
  const Bytes data{0x5A};
  mark_start();
  EXPECT_EQ(pms_comms_tx(data.data(), 1, header.data(), 7, 0, 3), c.result);
  EXPECT_EQ(link.frames.size(), c.transmissions);
  for (const Bytes& f : link.frames) EXPECT_EQ(f, link.frames[0]) << "sent again unchanged";
  EXPECT_GE(elapsed_ms(), c.min_ms);
  EXPECT_LE(elapsed_ms(), c.max_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, AckCycle,
    ::testing::Values(AckCase{"AckFirstTime", "A", LinkResult::kAccepted, 1, 0, 100},
                      AckCase{"NakThenAck", "NA", LinkResult::kAccepted, 2, 0, 500},
                      AckCase{"NakThreeTimes", "NNN", LinkResult::kRejected, 3, 0, 1000},
                      AckCase{"OtherBytesCountAsNak", "xxx", LinkResult::kRejected, 3, 0, 1000},
                      AckCase{"Silence", "---", LinkResult::kTimeout, 3, 12000, 15500},
                      AckCase{"TimeoutsThenNak", "--N", LinkResult::kRejected, 3, 8000, 10500},
                      AckCase{"NaksThenTimeout", "NN-", LinkResult::kTimeout, 3, 4000, 5500},
                      AckCase{"TimeoutThenAck", "-A", LinkResult::kAccepted, 2, 4000, 5500}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(Framing, StopWhileWaitingForTheAcknowledgementEndsAtOnce) {
  operation = 3;
  host.key_at(host.now_ms + 1500, kF6);
  const Bytes header{0x02, 0, 0, 0, 0x60, 1, 0};
  const Bytes data{0x5A};
  mark_start();
  EXPECT_EQ(pms_comms_tx(data.data(), 1, header.data(), 7, 0, 3), LinkResult::kStopped);
  EXPECT_GE(elapsed_ms(), 1500);
  EXPECT_LE(elapsed_ms(), 1700) << "only the key's beep after the key";
  EXPECT_EQ(link.frames.size(), 1u);
}

TEST_F(Framing, StopBeforeSendingSendsNothing) {
  host.keys({kF6});
  const Bytes header{0x01, 0, 0, 0, 0x60, 0, 2};
  EXPECT_EQ(pms_comms_tx(nullptr, 0, header.data(), 7, 0, 2), LinkResult::kStopped);
  host.wait(host.now_ms + 10, platform::kWakeNone);
  EXPECT_TRUE(link.sent.empty());
}

// Another front end in force (the command line, say): its answers, not the keys, govern the
// line's waits. A key pressed meanwhile stays unread.
class ScriptedFrontEnd final : public TransferObserver {
 public:
  explicit ScriptedFrontEnd(std::function<OperatorRequest()> answer) : answer_(std::move(answer)) {}
  OperatorRequest poll_request(int32_t) override { return answer_(); }
  void tick(int32_t) override {}
  unsigned request_wakes() const override { return platform::kWakeNone; }

 private:
  std::function<OperatorRequest()> answer_;
};

TEST_F(Framing, AnotherFrontEndsStopSendsNothingAndReadsNoKey) {
  ScriptedFrontEnd scripted([] { return OperatorRequest::kStop; });
  const FrontEnd in_force(scripted);
  host.keys({kF8});
  const Bytes header{0x01, 0, 0, 0, 0x60, 0, 2};
  EXPECT_EQ(pms_comms_tx(nullptr, 0, header.data(), 7, 0, 2), LinkResult::kStopped);
  host.wait(host.now_ms + 10, platform::kWakeNone);
  EXPECT_TRUE(link.sent.empty());
  EXPECT_EQ(host.keys_left(), 1u);
}

// A resume the front end reports when the wait wakes at its deadline starts the wait's time
// again, so a reply after the first deadline is still taken; keys wake nothing meanwhile.
TEST_F(Framing, AnotherFrontEndsResumeRestartsTheWait) {
  operation = 2;
  const int64_t t0 = host.now_ms;
  bool resumed = false;
  ScriptedFrontEnd scripted([&] {
    if (resumed || host.now_ms < t0 + 4000) return OperatorRequest::kNone;
    resumed = true;
    return OperatorRequest::kResumed;
  });
  const FrontEnd in_force(scripted);
  link.reply_at(t0 + 8000, frame_of({0x01}, {1, 2, 3, 4}));
  host.keys({kF6});
  uint8_t data[4] = {};
  int16_t n = 4;
  mark_start();
  EXPECT_EQ(pms_comms_rx(data, &n, 1, 0), LinkResult::kAccepted);
  EXPECT_TRUE(resumed);
  EXPECT_GE(elapsed_ms(), 8000);
  EXPECT_LE(elapsed_ms(), 8100);
  EXPECT_EQ(host.keys_left(), 1u);
}

// Pausing (F5) and continuing (F8) restarts the 4-second wait, so the paused time never
// counts: without the restart the wait would end 4 to 5 seconds after it began. The same
// holds for a reply and for the acknowledgement of a write.
struct PauseCase {
  const char* name;
  bool write;
  int64_t reply_at_ms;  // after the start; -1 = never
  LinkResult result;
  int64_t min_ms, max_ms;
};

class PauseInWait : public Framing, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(PauseInWait, RestartsTheFourSecondWait) {
  const PauseCase& c = GetParam();
  operation = c.write ? 3 : 2;
  const Bytes reply = c.write ? Bytes{0x06} : frame_of({0x01}, {1, 2, 3, 4});
  const int64_t t0 = host.now_ms;
  if (c.reply_at_ms >= 0) link.reply_at(t0 + c.reply_at_ms, reply);
  host.key_at(t0 + 2000, kF5);
  host.key_at(t0 + 10000, kF8);
  mark_start();
  if (c.write) {
    const Bytes header{0x02, 0, 0, 0, 0x60, 1, 0};
    const Bytes data{0x5A};
    EXPECT_EQ(pms_comms_tx(data.data(), 1, header.data(), 7, 0, 3), c.result);
    EXPECT_EQ(link.frames.size(), 1u) << "sent once: the pause is no time-out";
  } else {
    uint8_t data[4] = {};
    int16_t n = 4;
    EXPECT_EQ(pms_comms_rx(data, &n, 1, 0), c.result);
  }
  EXPECT_GE(elapsed_ms(), c.min_ms);
  EXPECT_LE(elapsed_ms(), c.max_ms);
}

INSTANTIATE_TEST_SUITE_P(Pause, PauseInWait,
                         ::testing::Values(PauseCase{"ReplyAfterTheOldDeadline", false, 13000,
                                                     LinkResult::kAccepted, 13000, 13000},
                                           PauseCase{"NoReplyTimesOutFourSecondsAfterF8", false, -1,
                                                     LinkResult::kTimeout, 14000, 15000},
                                           PauseCase{"AckAfterTheOldDeadline", true, 13000,
                                                     LinkResult::kAccepted, 13000, 13000}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// Between the bytes of a reply only the parameter query looks at the operator's keys: there
// F6 stops and a pause restarts the wait; a transfer's block reply is taken whole and the
// key waits for the next look.
struct InsideCase {
  const char* name;
  int16_t operation;
  std::vector<std::pair<int64_t, int>> keys;  // (ms after the start, key)
  int64_t rest_at_ms;                         // when the rest of the reply comes (the
                                              // first byte comes after 10 ms)
  LinkResult result;
  std::size_t keys_left;
};

class KeysInsideAReply : public Framing, public ::testing::WithParamInterface<InsideCase> {};

TEST_P(KeysInsideAReply, AreLookedAtOnlyDuringTheQuery) {
  const InsideCase& c = GetParam();
  operation = c.operation;
  const Bytes reply = frame_of({0x03}, {0x00, 0x02, 0x00, 0x00, 0x00, 0x60});
  const int64_t t0 = host.now_ms;
  link.reply_at(t0 + 10, Bytes(reply.begin(), reply.begin() + 1));
  link.reply_at(t0 + c.rest_at_ms, Bytes(reply.begin() + 1, reply.end()));
  for (const auto& [at, code] : c.keys) host.key_at(t0 + at, code);
  uint8_t data[16] = {};
  int16_t n = 6;
  EXPECT_EQ(pms_comms_rx(data, &n, 1, 0, 16), c.result);
  EXPECT_EQ(host.keys_left(), c.keys_left);
}

INSTANTIATE_TEST_SUITE_P(
    Inside, KeysInsideAReply,
    ::testing::Values(
        InsideCase{"StopDuringTheQuery", 1, {{50, kF6}}, 90, LinkResult::kStopped, 0},
        // The reply goes on well after the four seconds from its first byte.
        InsideCase{"PauseDuringTheQueryRestartsTheWait",
                   1,
                   {{50, kF5}, {6000, kF8}},
                   6050,
                   LinkResult::kAccepted,
                   0},
        InsideCase{"KeyDuringABlockReplyWaits", 2, {{10, kF6}}, 60, LinkResult::kAccepted, 1}),
    [](const auto& tp) { return std::string(tp.param.name); });

// While a transfer waits for a reply or an acknowledgement the clock on screen runs on; the
// terminal query leaves it alone.
TEST_F(Framing, ClockRunsWhileATransferWaits) {
  for (const int16_t op : {int16_t{2}, int16_t{3}, int16_t{6}, int16_t{7}, int16_t{1}}) {
    operation = op;
    testing_support::clear_screen_buffer();
    const auto start = static_cast<int32_t>(host.calendar_seconds());
    uint8_t b = 0;
    EXPECT_EQ(receive_char(start, &b), LinkResult::kTimeout) << op;
    EXPECT_EQ(testing_support::row_text(11, 53, 5), op == 1 ? "     " : "00:05") << op;
  }
}

// ---- Receiving a reply ----

struct RxCase {
  const char* name;
  int16_t operation;
  int16_t expected_in;
  int16_t capacity;
  Bytes reply;
  LinkResult result;
  int16_t expected_out;
  int16_t tovik;
  Bytes data;         // the first bytes of the caller's buffer afterwards
  uint16_t left = 0;  // bytes still in the driver's ring
};

class Reply : public Framing, public ::testing::WithParamInterface<RxCase> {};

TEST_P(Reply, IsCheckedAndHandedOver) {
  const RxCase& c = GetParam();
  operation = c.operation;
  gv_tovik_test = 7;  // the parameter query sets it either way
  link.reply_after(30, c.reply);
  uint8_t data[32] = {};
  int16_t n = c.expected_in;
  EXPECT_EQ(pms_comms_rx(data, &n, 1, 0, c.capacity), c.result);
  EXPECT_EQ(n, c.expected_out);
  if (c.operation == 1) {
    EXPECT_EQ(gv_tovik_test, c.tovik);
  }
  EXPECT_EQ(Bytes(data, data + c.data.size()), c.data);
  EXPECT_EQ(Line::in_force().rx().count, c.left);
}

Bytes with_checksum(Bytes frame, uint8_t sum) {
  frame.push_back(sum);
  return frame;
}

Bytes zeros(std::size_t n) {
  return Bytes(n, 0x00);
}

// A 10-byte reply whose seventh data byte happens to be the checksum of the short form.
Bytes accidental_match() {
  Bytes f{0x01, 0x0C, 0x00, 0x03, 0x00, 0x02, 0x00, 0x00, 0x00, 0x60};
  f.push_back(0x61);  // data byte 6: 03 ^ 00 ^ 02 ^ 00 ^ 00 ^ 00 ^ 60
  for (int b : {0x00, 0x80, 0x00}) f.push_back(static_cast<uint8_t>(b));
  uint8_t full = 0x03;
  for (std::size_t i = 4; i < f.size(); ++i) full = static_cast<uint8_t>(full ^ f[i]);
  f.push_back(full);
  return f;
}

// A query's reply behind the zeros of some other reply still on the line.
Bytes behind_zeros(std::size_t zero_bytes, const Bytes& reply) {
  Bytes f = zeros(zero_bytes);
  f.insert(f.end(), reply.begin(), reply.end());
  return f;
}

Bytes version_digits() {
  Bytes d{'0', '3', '0', '0'};
  d.resize(16, ' ');
  return d;
}

Bytes header_then_zeros(std::size_t data_bytes) {
  Bytes f{0x01, 0x00, 0x00, 0x03};
  for (std::size_t i = 0; i < data_bytes; ++i) f.push_back(0x00);
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, Reply,
    ::testing::Values(
        RxCase{"Good",
               2,
               4,
               0,
               frame_of({0x01}, {9, 8, 7, 6}),
               LinkResult::kAccepted,
               4,
               0,
               {9, 8, 7, 6}},
        RxCase{"AnyFirstByteCountsAsStart",
               2,
               4,
               0,
               [] {
                 Bytes f = frame_of({0x01}, {9, 8, 7, 6});
                 f[0] = 0xFF;
                 return f;
               }(),
               LinkResult::kAccepted,
               4,
               0,
               {9, 8, 7, 6}},
        RxCase{"FirstByteNak", 2, 4, 0, {0x15}, LinkResult::kRejected, 4, 0, {0, 0, 0, 0}},
        RxCase{"WrongChecksum",
               2,
               4,
               0,
               with_checksum({0x01, 0x05, 0x00, 0x01, 9, 8, 7, 6}, 0x00),
               LinkResult::kRejected,
               4,
               0,
               {0, 0, 0, 0}},
        RxCase{"ParameterReplyShortForm",
               1,
               6,
               16,
               frame_of({0x03}, {0x00, 0x02, 0x00, 0x00, 0x00, 0x60}),
               LinkResult::kAccepted,
               6,
               0,
               {0x00, 0x02, 0x00, 0x00, 0x00, 0x60}},
        RxCase{"ParameterReplyTovikForm",
               1,
               6,
               16,
               frame_of({0x03}, {0x00, 0x02, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x80}),
               LinkResult::kAccepted,
               10,
               1,
               {0x00, 0x02, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x80}},
        // Taken for the short form; the last four bytes stay queued.
        RxCase{"TovikAccidentalMatch",
               1,
               6,
               16,
               accidental_match(),
               LinkResult::kAccepted,
               6,
               0,
               {0x00, 0x02, 0x00, 0x00, 0x00, 0x60},
               4},
        // Two extensions fit the 16-byte buffer of the query...
        RxCase{"TwoExtensionsFit", 1, 6, 16, with_checksum(header_then_zeros(14), 0x03),
               LinkResult::kAccepted, 14, 1, zeros(14)},
        // ...a third would overrun it: rejected, nothing written past the buffer.
        RxCase{"ExtensionBeyondTheBufferIsRejected", 1, 6, 16, header_then_zeros(20),
               LinkResult::kRejected, 14, 1, zeros(16), 5},
        // The query's replies name nothing: read from another byte than the start byte, the
        // middle of some other reply (an empty memory's zeros) would pass their checksum.
        // What comes before the start byte is passed over.
        RxCase{"ParameterReplyBehindZeros", 1, 6, 16,
               behind_zeros(11, frame_of({0x03}, {0x00, 0x02, 0x00, 0x00, 0x00, 0x60})),
               LinkResult::kAccepted, 6, 0, Bytes{0x00, 0x02, 0x00, 0x00, 0x00, 0x60}},
        RxCase{"VersionReplyBehindZeros", 8, 16, 0,
               behind_zeros(21, frame_of({0x07}, version_digits())), LinkResult::kAccepted, 16, 0,
               version_digits()},
        // Outside the parameter query a mismatch is just a wrong checksum.
        RxCase{"NoExtensionOutsideTheQuery", 2, 6, 16, header_then_zeros(14), LinkResult::kRejected,
               6, 0, zeros(6), 7}),
    [](const auto& tp) { return std::string(tp.param.name); });

// A reply that lost bytes on the line never completes: once it has been quiet far longer
// than the gaps the terminal leaves inside its replies (and at least 100 ms) it is given up,
// so the request goes out again long before the four-second time-out.
struct CutCase {
  const char* name;
  int64_t gap_ms;  // quiet after the sixth byte; -1: the rest never comes
  LinkResult result;
  int64_t min_ms, max_ms;  // from the first byte to the result
};

class CutShort : public Framing, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutShort, IsGivenUpLongBeforeTheTimeOut) {
  const CutCase& c = GetParam();
  operation = 2;
  const Bytes reply = frame_of({0x01}, {1, 2, 3, 4, 5, 6, 7, 8});
  link.reply_after(100, Bytes(reply.begin(), reply.begin() + 6));
  if (c.gap_ms >= 0) link.reply_after(100 + c.gap_ms, Bytes(reply.begin() + 6, reply.end()));
  uint8_t data[8] = {};
  int16_t n = 8;
  mark_start();
  EXPECT_EQ(pms_comms_rx(data, &n, 1, 0), c.result);
  EXPECT_GE(elapsed_ms(), 100 + c.min_ms);
  EXPECT_LE(elapsed_ms(), 100 + c.max_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, CutShort,
    ::testing::Values(CutCase{"GapWithinTheLimit", 60, LinkResult::kAccepted, 60, 60},
                      CutCase{"RestNeverComes", -1, LinkResult::kTimeout, 100, 150},
                      CutCase{"RestTooLate", 400, LinkResult::kTimeout, 100, 150}),
    [](const auto& tp) { return std::string(tp.param.name); });

// A terminal that pauses longer inside its replies than the least limit: the first such reply
// is given up, its rest comes while the line is drained, and from then on its pauses are
// waited for.
TEST_F(Framing, LongerPausesOfTheTerminalAreLearned) {
  operation = 2;
  const Bytes request{0x01, 0, 0, 0, 0x60, 8, 0};
  const Bytes reply = frame_of(request, {1, 2, 3, 4, 5, 6, 7, 8});
  link.on_frame = [&](const Bytes&) {
    link.reply_after(5, Bytes(reply.begin(), reply.begin() + 6));
    link.reply_after(5 + 150, Bytes(reply.begin() + 6, reply.end()));
  };
  uint8_t data[8] = {};
  int16_t n = 8;
  ASSERT_EQ(pms_comms_tx(nullptr, 0, request.data(), 7, 0, 2), LinkResult::kRequestSent);
  EXPECT_EQ(pms_comms_rx(data, &n, 7, 0), LinkResult::kTimeout);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(pms_comms_tx(nullptr, 0, request.data(), 7, 0, 2), LinkResult::kRequestSent);
    EXPECT_EQ(pms_comms_rx(data, &n, 7, 0), LinkResult::kAccepted) << i;
  }
  EXPECT_EQ(Bytes(data, data + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(Framing, FirstByteWaitIsOneSecondForTheVersionAndFourOtherwise) {
  for (int op : {8, 1, 2}) {
    operation = static_cast<int16_t>(op);
    uint8_t data[16] = {};
    int16_t n = 16;
    mark_start();
    EXPECT_EQ(pms_comms_rx(data, &n, 1, 0), LinkResult::kTimeout) << op;
    const int64_t secs = op == 8 ? 1 : 4;
    EXPECT_GE(elapsed_ms(), secs * 1000) << op;
    EXPECT_LE(elapsed_ms(), secs * 1000 + 1000) << op;
  }
}

// The wall clock set back an hour while a reply is awaited (a time service correcting
// it): the wait still ends after 4 to 5 seconds instead of an hour later, both before the
// first byte and inside the reply.
TEST_F(Framing, WallClockSetBackDoesNotStretchAWait) {
  for (const bool inside_reply : {false, true}) {
    // The parameter query looks at the keys between reply bytes, which lets the clock be
    // moved there.
    operation = inside_reply ? 1 : 2;
    const int64_t t0 = host.now_ms;
    if (inside_reply) link.reply_at(t0 + 10, {0x01, 0x08});
    bool moved = false;
    host.on_idle = [&] {
      if (moved || host.now_ms < t0 + (inside_reply ? 10 : 0)) return;
      moved = true;
      host.calendar_base -= 3600;
    };
    uint8_t data[16] = {};
    int16_t n = 6;
    mark_start();
    EXPECT_EQ(pms_comms_rx(data, &n, 1, 0, 16), LinkResult::kTimeout) << inside_reply;
    EXPECT_TRUE(moved) << inside_reply;
    EXPECT_LE(elapsed_ms(), 10 + 5000) << inside_reply;
    host.on_idle = nullptr;
  }
}

TEST_F(Framing, StopWhileWaitingForTheFirstReplyByteEndsAtOnce) {
  operation = 2;
  host.key_at(host.now_ms + 700, kF6);
  uint8_t data[4] = {};
  int16_t n = 4;
  mark_start();
  EXPECT_EQ(pms_comms_rx(data, &n, 1, 0), LinkResult::kStopped);
  EXPECT_GE(elapsed_ms(), 700);
  EXPECT_LE(elapsed_ms(), 900);
}

TEST_F(Framing, WaitingSleepsUntilSomethingHappens) {
  operation = 1;
  uint8_t data[6] = {};
  int16_t n = 6;
  const int waits = host.waits;
  EXPECT_EQ(pms_comms_rx(data, &n, 1, 0, 16), LinkResult::kTimeout);
  EXPECT_LE(host.waits - waits, 3) << "a silent line is not polled";
}

// A reply arriving at the line rate (19200 baud, 11 bits a byte) a piece at a time, as a
// UART or an adapter hands it over: a block reply is slept through and costs a handful of
// waits instead of one per piece, a short one is taken as it comes; either way the reply is
// taken the moment its last piece is there. So is one that comes faster than the line (a
// pseudo-terminal): it is not slept on as if it came at 19200 baud.
struct PacedCase {
  const char* name;
  int16_t operation;
  std::size_t header;  // header bytes of the reply
  std::size_t data;
  std::size_t piece;  // bytes handed over at a time
  int max_waits;
  bool fast = false;  // a piece every millisecond instead of at the line rate
};

class PacedReply : public Framing, public ::testing::WithParamInterface<PacedCase> {};

TEST_P(PacedReply, CostsFewWaitsAndEndsWithItsLastByte) {
  const PacedCase& c = GetParam();
  operation = c.operation;
  Bytes data(c.data);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  const Bytes reply = frame_of(Bytes(c.header, 0x05), data);
  const int64_t t0 = host.now_ms + 20;
  int64_t last_at = t0;
  for (std::size_t at = 0; at < reply.size(); at += c.piece) {
    const std::size_t end = std::min(at + c.piece, reply.size());
    // The piece is there once its last byte has come off the line.
    last_at = t0 + (c.fast ? static_cast<int64_t>(at / c.piece)
                           : static_cast<int64_t>((end * 11 * 1000 + 19199) / 19200));
    link.reply_at(last_at, Bytes(reply.begin() + static_cast<long>(at),
                                 reply.begin() + static_cast<long>(end)));
  }
  std::vector<uint8_t> got(c.data + 8);
  auto n = static_cast<int16_t>(c.data);
  const int waits = host.waits;
  const int wakeups = host.wakeups;
  ASSERT_EQ(pms_comms_rx(got.data(), &n, static_cast<int16_t>(c.header), 0,
                         static_cast<int16_t>(got.size())),
            LinkResult::kAccepted);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<long>(c.data)), data);
  EXPECT_EQ(host.now_ms, last_at) << "the end of the reply is taken as it comes";
  EXPECT_LE(host.waits - waits, c.max_waits);
  EXPECT_LE(host.wakeups - wakeups, c.max_waits);
}

INSTANTIATE_TEST_SUITE_P(
    LineRate, PacedReply,
    ::testing::Values(PacedCase{"BasicBlockByteByByte", 2, 7, 512, 1, 12},
                      PacedCase{"BasicBlockTwoAtATime", 2, 7, 512, 2, 12},
                      PacedCase{"PagedBlockTwoAtATime", 6, 10, 512, 2, 12},
                      PacedCase{"PagedBlockInAdapterPackets", 6, 10, 512, 62, 16},
                      PacedCase{"ShortBlockTwoAtATime", 2, 7, 64, 2, 12},
                      PacedCase{"ParameterReplyTwoAtATime", 1, 1, 6, 2, 12},
                      PacedCase{"BlockFasterThanTheLine", 6, 10, 512, 200, 12, true}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The adapter is pulled out while a block reply is being slept through: the sleep ends at
// the hang-up, not when the reply could have been complete.
TEST_F(Framing, HangUpWhileABlockReplyIsSleptThroughEndsItAtOnce) {
  zsim::Options o;
  o.pace = true;
  o.faults = {zsim::FaultRule{zsim::FaultKind::kHangUp, 1, 1, 0.0, 0}};
  zsim::PosTerminal term(o);
  link.connect(&term);
  operation = 2;
  const uint8_t read_512[7] = {0x01, 0x00, 0x00, 0x00, 0x60, 0x00, 0x02};
  mark_start();
  ASSERT_NE(pms_comms_tx(nullptr, 0, read_512, sizeof read_512, 0, 2), LinkResult::kStopped);
  std::vector<uint8_t> got(512);
  int16_t n = 512;
  EXPECT_EQ(pms_comms_rx(got.data(), &n, 7, 0), LinkResult::kTimeout);
  // 11 bytes in and half of the 523-byte reply out: 272 bytes, 156 ms.
  EXPECT_LE(elapsed_ms(), 160);
  EXPECT_TRUE(Line::in_force().hung_up());
  link.connect(nullptr);
}

// ---- Nothing from an earlier exchange is taken for a later reply ----

// A rejected reply whose tail is still arriving: the request is sent again only once the
// line has been quiet, so the new reply is not shifted by the old bytes.
TEST_F(Framing, TailOfARejectedReplyIsDrainedBeforeSendingAgain) {
  operation = 2;
  const Bytes request{0x01, 0, 0, 0, 0x60, 4, 0};
  link.on_frame = [&](const Bytes&) {
    if (link.frames.size() == 1) {
      // Six data bytes where four were asked for: the checksum place holds a data byte.
      Bytes longer = frame_of(request, {0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6});
      for (std::size_t i = 0; i < longer.size(); ++i)
        link.reply_after(5 + static_cast<int64_t>(i), {longer[i]});
    } else {
      link.reply_after(5, frame_of(request, {0xA1, 0xA2, 0xA3, 0xA4}));
    }
  };
  uint8_t data[4] = {};
  int16_t n = 4;
  ASSERT_EQ(pms_comms_tx(nullptr, 0, request.data(), 7, 0, 2), LinkResult::kRequestSent);
  ASSERT_EQ(pms_comms_rx(data, &n, 7, 0), LinkResult::kRejected);
  ASSERT_EQ(pms_comms_tx(nullptr, 0, request.data(), 7, 0, 2), LinkResult::kRequestSent);
  ASSERT_EQ(pms_comms_rx(data, &n, 7, 0), LinkResult::kAccepted);
  EXPECT_EQ(Bytes(data, data + 4), (Bytes{0xA1, 0xA2, 0xA3, 0xA4}));
}

// A late reply arrives after the time-out and answers the repeated request; the terminal
// then answers the repeat as well. That second answer must not become the reply to the
// next, different request.
TEST_F(Framing, DuplicateAnswerAfterATimeoutIsNotTakenForTheNextReply) {
  operation = 2;
  const Bytes first{0x01, 0, 0, 0, 0x60, 4, 0};
  const Bytes second{0x01, 4, 0, 0, 0x60, 4, 0};
  int64_t late_reply_done = 0;
  link.on_frame = [&](const Bytes& f) {
    const std::size_t i = link.frames.size();
    const Bytes a = frame_of(first, {0xA1, 0xA2, 0xA3, 0xA4});
    if (i == 1) {
      late_reply_done = host.now_ms + 5200;
      link.reply_after(5200, a);  // after the 4-to-5-second wait has ended
    } else if (i == 2) {
      link.reply_at(late_reply_done + 60, a);  // the answer to the repeat
    } else if (f[4] == 4) {
      link.reply_after(5, frame_of(second, {0xB1, 0xB2, 0xB3, 0xB4}));
    }
  };
  uint8_t data[4] = {};
  int16_t n = 4;
  ASSERT_EQ(pms_comms_tx(nullptr, 0, first.data(), 7, 0, 2), LinkResult::kRequestSent);
  ASSERT_EQ(pms_comms_rx(data, &n, 7, 0), LinkResult::kTimeout);
  ASSERT_EQ(pms_comms_tx(nullptr, 0, first.data(), 7, 0, 2), LinkResult::kRequestSent);
  ASSERT_EQ(pms_comms_rx(data, &n, 7, 0), LinkResult::kAccepted);
  EXPECT_EQ(Bytes(data, data + 4), (Bytes{0xA1, 0xA2, 0xA3, 0xA4}));
  ASSERT_EQ(pms_comms_tx(nullptr, 0, second.data(), 7, 0, 2), LinkResult::kRequestSent);
  ASSERT_EQ(pms_comms_rx(data, &n, 7, 0), LinkResult::kAccepted);
  EXPECT_EQ(Bytes(data, data + 4), (Bytes{0xB1, 0xB2, 0xB3, 0xB4}));
}

// The same for writes: the second ACK of a block sent twice is not the next block's ACK.
TEST_F(Framing, DuplicateAckAfterATimeoutIsNotTakenForTheNextBlock) {
  operation = 3;
  link.on_frame = [&](const Bytes& f) {
    const std::size_t i = link.frames.size();
    if (i == 1) link.reply_after(5200, {0x06});  // late: after the wait has ended
    if (i == 2) link.reply_after(5250 - 5000, {0x06});
    (void)f;  // the next block is never answered
  };
  const Bytes block1{0x02, 0, 0, 0, 0x60, 1, 0};
  const Bytes block2{0x02, 1, 0, 0, 0x60, 1, 0};
  const Bytes data{0x42};
  ASSERT_EQ(pms_comms_tx(data.data(), 1, block1.data(), 7, 0, 3), LinkResult::kAccepted);
  ASSERT_EQ(link.frames.size(), 2u);
  EXPECT_EQ(pms_comms_tx(data.data(), 1, block2.data(), 7, 0, 3), LinkResult::kTimeout);
  EXPECT_EQ(link.frames.size(), 5u);
}

// The second answer to a request sent twice is drained before the next request; the
// terminal pauses inside it, and its rest must not come after that request in place of the
// answer: a reply begun is let finish, however long the terminal pauses inside it.
TEST_F(Framing, StaleReplyPausingInsideIsLetFinishBeforeTheNextRequest) {
  operation = 2;
  const Bytes first{0x01, 0, 0, 0, 0x60, 4, 0};
  const Bytes second{0x01, 4, 0, 0, 0x60, 4, 0};
  const Bytes a = frame_of(first, {0xA1, 0xA2, 0xA3, 0xA4});
  int64_t stale_done = 0;
  link.on_frame = [&](const Bytes& f) {
    const std::size_t i = link.frames.size();
    if (i == 1) {
      link.reply_after(5200, a);  // after the wait has ended: answers the repeat
      const int64_t second_from = host.now_ms + 5200;  // right behind the first
      link.reply_at(second_from, Bytes(a.begin(), a.begin() + 6));
      stale_done = second_from + 700;
      link.reply_at(stale_done, Bytes(a.begin() + 6, a.end()));
    } else if (f[4] == 4) {
      // The terminal answers once it is done with the reply before.
      link.reply_at(std::max(host.now_ms, stale_done) + 5,
                    frame_of(second, {0xB1, 0xB2, 0xB3, 0xB4}));
    }
  };
  uint8_t data[4] = {};
  int16_t n = 4;
  ASSERT_EQ(pms_comms_tx(nullptr, 0, first.data(), 7, 0, 2), LinkResult::kRequestSent);
  ASSERT_EQ(pms_comms_rx(data, &n, 7, 0), LinkResult::kTimeout);
  ASSERT_EQ(pms_comms_tx(nullptr, 0, first.data(), 7, 0, 2), LinkResult::kRequestSent);
  ASSERT_EQ(pms_comms_rx(data, &n, 7, 0), LinkResult::kAccepted);
  ASSERT_EQ(pms_comms_tx(nullptr, 0, second.data(), 7, 0, 2), LinkResult::kRequestSent);
  ASSERT_EQ(pms_comms_rx(data, &n, 7, 0), LinkResult::kAccepted);
  EXPECT_EQ(Bytes(data, data + 4), (Bytes{0xB1, 0xB2, 0xB3, 0xB4}));
}

// Noise on the line while a terminal whose replies name no request is late with its answer:
// the bytes before the time-out were no reply, so the answer is still owed, and it is not
// taken for the next request's when it comes.
TEST_F(Framing, LateAnswerAfterNoiseIsNotTakenForTheNextRequest) {
  operation = 2;
  const Bytes zeros{0x01, 0, 0, 0, 0, 0, 0};
  const Bytes first{0x01, 0, 0, 0, 0x60, 4, 0};
  const Bytes second{0x01, 4, 0, 0, 0x60, 4, 0};
  const Bytes third{0x01, 8, 0, 0, 0x60, 4, 0};
  int64_t late_done = 0;
  link.on_frame = [&](const Bytes& f) {
    if (f[4] == 0) {
      link.reply_after(5, frame_of(zeros, {0xA1, 0xA2, 0xA3, 0xA4}));
    } else if (f[4] == 4) {
      link.reply_after(100, {0x5A});
      late_done = host.now_ms + 1500;
      link.reply_at(late_done, frame_of(zeros, {0xB1, 0xB2, 0xB3, 0xB4}));
    } else {
      // The terminal answers once it is done with the late answer.
      link.reply_at(std::max(host.now_ms, late_done) + 5,
                    frame_of(zeros, {0xC1, 0xC2, 0xC3, 0xC4}));
    }
  };
  uint8_t data[4] = {};
  int16_t n = 4;
  ASSERT_EQ(pms_comms_tx(nullptr, 0, first.data(), 7, 0, 2), LinkResult::kRequestSent);
  ASSERT_EQ(pms_comms_rx(data, &n, 7, 0), LinkResult::kAccepted);
  ASSERT_EQ(pms_comms_tx(nullptr, 0, second.data(), 7, 0, 2), LinkResult::kRequestSent);
  ASSERT_EQ(pms_comms_rx(data, &n, 7, 0), LinkResult::kTimeout);
  ASSERT_EQ(pms_comms_tx(nullptr, 0, third.data(), 7, 0, 2), LinkResult::kRequestSent);
  ASSERT_EQ(pms_comms_rx(data, &n, 7, 0), LinkResult::kAccepted);
  EXPECT_EQ(Bytes(data, data + 4), (Bytes{0xC1, 0xC2, 0xC3, 0xC4}));
}

// A byte that answers nothing after a reply puts the reply in doubt: it may be the reply's own
// checksum behind a byte inserted on the line. So does a start byte alone, though while a
// version request is unanswered it may begin the late version reply: one that never goes on
// answered nothing.
struct TailCase {
  const char* name;
  uint8_t after;  // right behind the first reply
};

class ByteAfterAReply : public Framing, public ::testing::WithParamInterface<TailCase> {};

TEST_P(ByteAfterAReply, PutsItInDoubt) {
  operation = kExchangeVersion;
  const Bytes version{0x07};
  ASSERT_EQ(send_read_mem_size_cmd(version.data(), 1, 0), 0);
  uint8_t answer[16] = {};
  int16_t n = 16;
  ASSERT_EQ(pms_comms_rx(answer, &n, 1, 0), LinkResult::kTimeout);
  operation = 2;
  const Bytes first{0x01, 0, 0, 0, 0x60, 4, 0};
  const Bytes second{0x01, 4, 0, 0, 0x60, 4, 0};
  link.on_frame = [&](const Bytes& f) {
    if (f[3] != 0x01) return;
    Bytes reply = frame_of(Bytes(f.begin() + 3, f.begin() + 10), {1, 2, 3, 4});
    if (f[4] == 0) reply.push_back(GetParam().after);
    link.reply_after(5, reply);
  };
  uint8_t data[4] = {};
  n = 4;
  ASSERT_EQ(pms_comms_tx(nullptr, 0, first.data(), 7, 0, 2), LinkResult::kRequestSent);
  ASSERT_EQ(pms_comms_rx(data, &n, 7, 0), LinkResult::kAccepted);
  ASSERT_EQ(pms_comms_tx(nullptr, 0, second.data(), 7, 0, 2), LinkResult::kRequestSent);
  ASSERT_EQ(pms_comms_rx(data, &n, 7, 0), LinkResult::kAccepted);
  EXPECT_TRUE(previous_reply_doubtful());
}

INSTANTIATE_TEST_SUITE_P(Replies, ByteAfterAReply,
                         ::testing::Values(TailCase{"NoiseByte", 0x55},
                                           TailCase{"StartByteAlone", 0x01}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// What a write's answers cost: an ACK sent twice costs the next block no wait for a quiet
// line (an ACK is whole in itself), and the ACK that follows a byte that was no answer is
// taken before the frame goes out again.
// An ACK that follows such a byte long after the frame, outside the time this terminal takes
// to answer, may be a late duplicate of the block before, this block's own lost: taken, but
// the block is in doubt.
struct AnswerCase {
  const char* name;
  Bytes first_answer;     // to the first block, at `first_ms` after it
  Bytes then;             // 5 ms after that, if any
  std::size_t frames;     // sent for both blocks
  int64_t second_max_ms;  // the second block's exchange at most
  int64_t first_ms = 5;
  bool in_doubt = false;  // the first block, once answered
};

class WriteAnswers : public Framing, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(WriteAnswers, CostOnlyWhatTheyMust) {
  const AnswerCase& c = GetParam();
  operation = 3;
  link.on_frame = [&](const Bytes&) {
    if (link.frames.size() == 1) {
      link.reply_after(c.first_ms, c.first_answer);
      if (!c.then.empty()) link.reply_after(c.first_ms + 5, c.then);
    } else {
      link.reply_after(5, {0x06});
    }
  };
  const Bytes block1{0x02, 0, 0, 0, 0x60, 1, 0};
  const Bytes block2{0x02, 1, 0, 0, 0x60, 1, 0};
  const Bytes data{0x42};
  ASSERT_EQ(pms_comms_tx(data.data(), 1, block1.data(), 7, 0, 3), LinkResult::kAccepted);
  EXPECT_EQ(write_in_doubt(), c.in_doubt);
  const int64_t second_from = host.now_ms;
  ASSERT_EQ(pms_comms_tx(data.data(), 1, block2.data(), 7, 0, 3), LinkResult::kAccepted);
  EXPECT_LE(host.now_ms - second_from, c.second_max_ms);
  EXPECT_EQ(link.frames.size(), c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, WriteAnswers,
    ::testing::Values(AnswerCase{"AckSentTwice", {0x06, 0x06}, {}, 2, 10},
                      AnswerCase{"AckAfterANoiseByte", {0x55}, {0x06}, 2, 10},
                      AnswerCase{"AckLongAfterANoiseByte", {0x55}, {0x06}, 2, 10, 800, true}),
    [](const auto& tp) { return std::string(tp.param.name); });

// An ACK names no block. The first block's ACK, 5 ms after it, shows how soon this terminal
// answers on a line that carries a frame faster than its time at 19200 baud; the second
// block's answers below come per transmission. An ACK much later than that (a duplicate of
// the first block's, the second's own lost, even while a 19200-baud line would still be
// carrying the frame), or a NAK behind the ACK taken, leaves the second block in doubt
// after the settle the write gives it; a NAK and a prompt ACK leave nothing in doubt.
struct TimedAnswer {
  int64_t after_ms;
  Bytes bytes;
};
struct SecondBlockCase {
  const char* name;
  std::vector<std::vector<TimedAnswer>> answers;  // per transmission of the second block
  std::size_t frames;                             // sent for both blocks
  bool in_doubt;
  friend void PrintTo(const SecondBlockCase& c, std::ostream* os) { *os << c.name; }
};

class SecondBlockAnswers : public Framing, public ::testing::WithParamInterface<SecondBlockCase> {};

TEST_P(SecondBlockAnswers, PutItInDoubtWhenTheyMayBeAnotherBlocks) {
  const SecondBlockCase& c = GetParam();
  operation = 3;
  link.on_frame = [&](const Bytes&) {
    if (link.frames.size() == 1) {
      link.reply_after(5, {0x06});
      return;
    }
    const std::size_t i = link.frames.size() - 2;
    if (i < c.answers.size())
      for (const TimedAnswer& a : c.answers[i]) link.reply_after(a.after_ms, a.bytes);
  };
  const Bytes block1{0x02, 0, 0, 0, 0x60, 0, 2};
  const Bytes block2{0x02, 0, 2, 0, 0x60, 0, 2};
  const Bytes data(512, 0x42);
  ASSERT_EQ(pms_comms_tx(data.data(), 512, block1.data(), 7, 0, 3), LinkResult::kAccepted);
  ASSERT_FALSE(write_in_doubt());
  ASSERT_EQ(pms_comms_tx(data.data(), 512, block2.data(), 7, 0, 3), LinkResult::kAccepted);
  if (write_in_doubt()) settle_line(kLateAnswerWindowMs);
  EXPECT_EQ(write_in_doubt(), c.in_doubt);
  EXPECT_EQ(link.frames.size(), c.frames);
}

const Bytes kAck{0x06};
const Bytes kNak{0x15};

INSTANTIATE_TEST_SUITE_P(
    Writes, SecondBlockAnswers,
    ::testing::Values(
        SecondBlockCase{"AckAtItsTime", {{{5, kAck}}}, 2, false},
        SecondBlockCase{"AckWithinTheFramesLineTime", {{{200, kAck}}}, 2, true},
        SecondBlockCase{"NakThenAckAtItsTime", {{{5, kNak}}, {{5, kAck}}}, 3, false},
        SecondBlockCase{"NakThenLateAck", {{{5, kNak}}, {{900, kAck}}}, 3, true},
        SecondBlockCase{
            "NoiseThenLateAckThenNak", {{{5, {0x55}}}, {{900, kAck}, {905, kNak}}}, 3, true},
        // The first transmission's ACK after its time-out, then the second's:
        // every transmission drew an ACK, so one of them is the block's own.
        SecondBlockCase{"LateAckThenTheOtherAck", {{{6000, kAck}}, {{1500, kAck}}}, 3, false}),
    [](const auto& tp) { return std::string(tp.param.name); });

// A read reply names the request it answers in its header. One that echoes an earlier
// request of the transfer is passed over, neither taken nor counted, and the wait for the
// current reply goes on within the time it had; one that names a block never asked for is
// rejected (a request damaged on its way, or a reply in its header). Whether the headers are
// held to that is learned from the first reply: a terminal whose headers are its own is
// judged by the checksum and the frame's length by count alone, once its first header came
// twice (a misframed reply would not).
const Bytes kEarlier{0x01, 0, 0, 0, 0x60, 4, 0};
const Bytes kCurrent{0x01, 4, 0, 0, 0x60, 4, 0};
const Bytes kNeverAsked{0x01, 8, 0, 0, 0x60, 4, 0};
const Bytes kOwnHeader{0x01, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5};

struct EchoCase {
  const char* name;
  std::vector<Bytes> replies;  // to the second request, in order, 10 ms apart
  LinkResult result;
  Bytes data;                     // handed over when accepted
  int64_t max_wait_ms;            // from the second request to the result
  Bytes first_header = kEarlier;  // of the reply to the first request
};

class EchoedHeader : public Framing, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(EchoedHeader, DecidesWhetherTheReplyIsTaken) {
  const EchoCase& c = GetParam();
  operation = 2;
  const std::size_t first_sent = c.first_header == kEarlier ? 1 : 2;
  link.on_frame = [&](const Bytes& f) {
    if (link.frames.size() <= first_sent) {
      link.reply_after(5, frame_of(c.first_header, {0xA1, 0xA2, 0xA3, 0xA4}));
      return;
    }
    int64_t at = 10;
    for (const Bytes& r : c.replies) {
      link.reply_after(at, r);
      at += 10;
    }
    (void)f;
  };
  uint8_t data[4] = {};
  int16_t n = 4;
  // A first header of the terminal's own is refused once, in case it was a misframed reply,
  // and taken when it comes again.
  for (std::size_t i = 1; i <= first_sent; ++i) {
    ASSERT_EQ(pms_comms_tx(nullptr, 0, kEarlier.data(), 7, 0, 2), LinkResult::kRequestSent);
    ASSERT_EQ(pms_comms_rx(data, &n, 7, 0),
              i < first_sent ? LinkResult::kRejected : LinkResult::kAccepted);
  }
  ASSERT_EQ(pms_comms_tx(nullptr, 0, kCurrent.data(), 7, 0, 2), LinkResult::kRequestSent);
  mark_start();
  EXPECT_EQ(pms_comms_rx(data, &n, 7, 0), c.result);
  EXPECT_LE(elapsed_ms(), c.max_wait_ms);
  if (c.result == LinkResult::kAccepted) {
    EXPECT_EQ(Bytes(data, data + 4), c.data);
  }
  EXPECT_EQ(link.frames.size(), first_sent + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, EchoedHeader,
    ::testing::Values(EchoCase{"EarlierRequestPassedOver",
                               {frame_of(kEarlier, {0xE1, 0xE2, 0xE3, 0xE4}),
                                frame_of(kCurrent, {0xC1, 0xC2, 0xC3, 0xC4})},
                               LinkResult::kAccepted,
                               {0xC1, 0xC2, 0xC3, 0xC4},
                               100},
                      EchoCase{"RequestNeverSentIsRejected",
                               {frame_of(kNeverAsked, {0xD1, 0xD2, 0xD3, 0xD4})},
                               LinkResult::kRejected,
                               {},
                               100},
                      // Its checksum right, its length field not its own: a misframed reply.
                      EchoCase{"LengthFieldNotItsOwnIsRejected",
                               {[] {
                                 Bytes f = frame_of(kCurrent, {0xC1, 0xC2, 0xC3, 0xC4});
                                 f[1] = 0x12;
                                 return f;
                               }()},
                               LinkResult::kRejected,
                               {},
                               100},
                      // A terminal whose first header was its own: neither the echo of an
                      // earlier request nor a length field it does not fill in refuses a reply.
                      EchoCase{"OwnHeadersEarlierEchoTaken",
                               {frame_of(kEarlier, {0xE1, 0xE2, 0xE3, 0xE4})},
                               LinkResult::kAccepted,
                               {0xE1, 0xE2, 0xE3, 0xE4},
                               100,
                               kOwnHeader},
                      EchoCase{"OwnHeadersLengthFieldNotLookedAt",
                               {[] {
                                 Bytes f = frame_of(kOwnHeader, {0xC1, 0xC2, 0xC3, 0xC4});
                                 f[1] = 0x12;
                                 return f;
                               }()},
                               LinkResult::kAccepted,
                               {0xC1, 0xC2, 0xC3, 0xC4},
                               100,
                               kOwnHeader},
                      // Passing a stale reply over does not give the current one a new time-out.
                      EchoCase{"OnlyAnEarlierAnswerTimesOutInTheSameWait",
                               {frame_of(kEarlier, {0xE1, 0xE2, 0xE3, 0xE4})},
                               LinkResult::kTimeout,
                               {},
                               5000}),
    [](const auto& p) { return std::string(p.param.name); });

// The same header that names another block, twice for one request: not damage but the
// terminal's own rule, taken from then on.
TEST_F(Framing, TheSameOtherHeaderTwiceForOneRequestIsTheTerminalsOwn) {
  operation = 2;
  int answered = 0;
  link.on_frame = [&](const Bytes&) {
    ++answered;
    link.reply_after(5, answered == 1 ? frame_of(kEarlier, {1, 2, 3, 4})
                                      : frame_of(kNeverAsked, {0xD1, 0xD2, 0xD3, 0xD4}));
  };
  uint8_t data[4] = {};
  int16_t n = 4;
  ASSERT_EQ(pms_comms_tx(nullptr, 0, kEarlier.data(), 7, 0, 2), LinkResult::kRequestSent);
  ASSERT_EQ(pms_comms_rx(data, &n, 7, 0), LinkResult::kAccepted);
  for (LinkResult expected : {LinkResult::kRejected, LinkResult::kAccepted}) {
    ASSERT_EQ(pms_comms_tx(nullptr, 0, kCurrent.data(), 7, 0, 2), LinkResult::kRequestSent);
    EXPECT_EQ(pms_comms_rx(data, &n, 7, 0), expected);
  }
  EXPECT_EQ(Bytes(data, data + 4), (Bytes{0xD1, 0xD2, 0xD3, 0xD4}));
}

// What the replies showed is learned for one operation: a reply headed by the command byte
// and zeros names the request of an operation that has learned nothing yet, but not one of
// an operation whose terminal has echoed its requests, even when that operation is taken up
// again after another (as the verify goes on after its write).
TEST_F(Framing, WhatTheRepliesShowedIsTheOperationsOwn) {
  operation = 2;
  uint8_t data[4] = {};
  int16_t n = 4;
  LinkSession echoing;
  {
    const LinkSession::InForce in_force(link.line(), echoing);
    comms_var_init();
    link.on_frame = [&](const Bytes&) { link.reply_after(5, frame_of(kEarlier, {1, 2, 3, 4})); };
    ASSERT_EQ(pms_comms_tx(nullptr, 0, kEarlier.data(), 7, 0, 2), LinkResult::kRequestSent);
    ASSERT_EQ(pms_comms_rx(data, &n, 7, 0), LinkResult::kAccepted);
  }
  const Bytes zeros_header{0x01, 0, 0, 0, 0, 0, 0};
  link.on_frame = [&](const Bytes&) { link.reply_after(5, frame_of(zeros_header, {5, 6, 7, 8})); };
  const auto zeros_reply = [&](LinkSession& session, bool starts) {
    const LinkSession::InForce in_force(link.line(), session);
    if (starts) comms_var_init();
    EXPECT_EQ(pms_comms_tx(nullptr, 0, kCurrent.data(), 7, 0, 2), LinkResult::kRequestSent);
    return pms_comms_rx(data, &n, 7, 0);
  };
  LinkSession fresh;
  EXPECT_EQ(zeros_reply(fresh, true), LinkResult::kAccepted);
  EXPECT_EQ(Bytes(data, data + 4), (Bytes{5, 6, 7, 8}));
  EXPECT_EQ(zeros_reply(echoing, false), LinkResult::kRejected);
}

// ---- Opening the port ----

struct PortCase {
  int16_t port;
  bool present;
  int16_t result;
  std::string message;
  std::string row25;  // while the message waits for F8
};

class OpenPort : public serial_test::SerialTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(OpenPort, ReportsWhyItFailed) {
  const PortCase& c = GetParam();
  testing_support::SimLink link;
  link.present = c.present;
  EXPECT_EQ(check_com_port(c.port), c.result);
  if (c.message.empty()) {
    EXPECT_TRUE(shown.empty());
  } else {
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].row24, c.message);
    EXPECT_EQ(shown[0].row25, c.row25);
  }
  EXPECT_EQ(serial_test::trimmed(testing_support::row_text(25, 1, 73)), "") << "cleared";
}

INSTANTIATE_TEST_SUITE_P(
    Ports, OpenPort,
    ::testing::Values(
        PortCase{1, true, 1, "", ""}, PortCase{2, true, 1, "", ""},
        PortCase{2, false, 0, "T71", " No such device: simulated COM2"},
        PortCase{3, true, 0, "T71", " COM3 and COM4 are not available: use COM1 or COM2"},
        PortCase{4, true, 0, "T71", " COM3 and COM4 are not available: use COM1 or COM2"},
        PortCase{5, true, 0, "T69", ""}, PortCase{0, true, 0, "T69", ""},
        PortCase{-1, true, 0, "T69", ""}));

TEST_F(Framing, ALongDevicePathKeepsItsEndAndLeavesTheIdentifierClear) {
  Line::in_force().close();  // the fixture's line would be kept: the port is opened anew
  link.present = false;
  link.missing_path = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  EXPECT_EQ(check_com_port(1), 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].row25.substr(0, 20), " No such device: ...");
  EXPECT_NE(shown[0].row25.find("A50285BI-if00-port0"), std::string::npos) << shown[0].row25;
  EXPECT_LE(shown[0].row25.size(), 72u) << "column 73 stays blank before the identifier";
}

TEST_F(Framing, OpeningAgainEmptiesBothQueues) {
  link.accept_writes = false;
  link.reply_after(0, {1, 2, 3});
  EXPECT_EQ(b_com_out(0x55), 0);
  host.wait(host.now_ms + 1, platform::kWakeNone);
  ASSERT_EQ(b_bytes_avail(), 1);
  ASSERT_EQ(pms_comms_init(Line::in_force(), 1, kLineControl8N2), 0);
  EXPECT_EQ(b_bytes_avail(), 0);
  link.accept_writes = true;
  host.wait(host.now_ms + 1, platform::kWakeNone);
  EXPECT_TRUE(link.sent.empty());
}

}  // namespace
