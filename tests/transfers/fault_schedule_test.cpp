// Whole transfers, query included, against a simulated terminal whose line misbehaves on a
// schedule. Whatever the faults, a transfer is either right byte for byte or ends with its
// message: a completed read equals the terminal's memory, a completed write leaves the
// memory equal to the image file.
#include <cstring>
#include <optional>

#include "engine/read.h"
#include "engine/write.h"
#include "image/image_file.h"
#include "line/terminal_query.h"
#include "screens/query_screen.h"
#include "screens/transfer_screen.h"
#include "support/fault_rules.h"
#include "transfers/transfer_fixture.h"

namespace transfer_test {
namespace {

using zsim::FaultKind;
using zsim::FaultRule;

constexpr int kTextNoVersionPast7FFFF = 162;

using testing_support::on_frames;
using testing_support::sometimes;

enum class Direction { kRead, kWrite };

const std::vector<std::string> kNoVersion = {"T" + std::to_string(kTextNoVersionPast7FFFF)};

struct Schedule {
  const char* name;
  Direction direction;
  std::vector<FaultRule> faults;  // frames 1 and 2 ask for the figures, 3 for the version
  int64_t turnaround_ms = 0;
  bool pace = false;
  // The terminal: its RAM and database start as the query reports them, and its version.
  int ram_kb = 512;
  uint32_t db_start = 0x70000;  // 64 K of database
  std::optional<std::string> version = "0300";
  std::vector<std::string> messages = {};  // none: the transfer completes
  int64_t within_ms = 0;                   // the transfer's time at most (0: not bounded)
  int64_t junk_every_ms = 0;               // one junk byte from the line this often
  friend void PrintTo(const Schedule& c, std::ostream* os) { *os << c.name; }
};

class FaultSchedule : public LinkedTest, public ::testing::WithParamInterface<Schedule> {
 protected:
  // The image a write sends: the query's range, with its header, picked from the list.
  std::vector<uint8_t> image(std::size_t bytes) {
    uint8_t header[kPosHeaderLen];
    EXPECT_TRUE(build_pos_header(header, "", "03/07/1996", kb_of(transfer_size),
                                 address_of(transfer_start_adr), ""));
    std::vector<uint8_t> data(bytes);
    fill_pattern(data, 31);
    std::vector<uint8_t> file(header, header + kPosHeaderLen);
    file.insert(file.end(), data.begin(), data.end());
    write_host_file(dir / "IMAGE.pos", file);
    pick_listed_image();
    return data;
  }
};

TEST_P(FaultSchedule, EndsRightOrWithItsMessage) {
  const Schedule& c = GetParam();
  zsim::Options o;
  o.ram_kb = c.ram_kb;
  o.db_start = c.db_start;
  o.version = c.version;
  o.flash_kb = 1024;
  o.turnaround_ms = c.turnaround_ms;
  o.pace = c.pace;
  o.faults = c.faults;
  o.seed = 8;
  o.junk_every_ms = c.junk_every_ms;
  zsim::PosTerminal& t = start_terminal(o);
  // Late in a second of the calendar clock: a time-out of 4 s then lasts little more than 4 s,
  // and replies 4.5 s late come after it.
  host.now_ms += 800;
  fill_pattern(t.ram(), 5);
  const std::vector<uint8_t> before(t.ram().begin(), t.ram().end());

  ASSERT_EQ(read_pos_parameters(), 1) << "the query itself must come through";
  const std::size_t bytes = static_cast<std::size_t>(kb_of(transfer_size)) * 1024;
  const auto at = static_cast<std::ptrdiff_t>(c.db_start);
  ASSERT_EQ(bytes, std::size_t{c.ram_kb - c.db_start / 1024} * 1024);

  if (c.direction == Direction::kRead) {
    const int16_t r = input_file_from_app();
    const auto file = dir / "temppos.xxx";
    if (r == 1) {
      const std::vector<uint8_t> got = host_file(file);
      ASSERT_EQ(got.size(), kPosHeaderLen + bytes);
      EXPECT_TRUE(std::equal(got.begin() + kPosHeaderLen, got.end(), t.ram().begin() + at));
    } else if (c.messages == kNoVersion) {
      EXPECT_FALSE(std::filesystem::exists(file)) << "refused before anything is created";
    }
    EXPECT_EQ(r == 1, c.messages.empty());
  } else {
    const std::vector<uint8_t> data = image(bytes);
    answer({'Y'});
    const int64_t began_ms = host.now_ms;
    const int16_t r = get_file_and_xfer("IMAGE");
    if (c.within_ms > 0) {
      EXPECT_LE(host.now_ms - began_ms, c.within_ms);
    }
    if (r == 1) {
      EXPECT_TRUE(std::equal(data.begin(), data.end(), t.ram().begin() + at));
      // Nothing outside the range was touched.
      EXPECT_TRUE(std::equal(t.ram().begin(), t.ram().begin() + at, before.begin()));
      EXPECT_TRUE(std::equal(t.ram().begin() + at + static_cast<std::ptrdiff_t>(bytes),
                             t.ram().end(),
                             before.begin() + at + static_cast<std::ptrdiff_t>(bytes)));
    }
    EXPECT_EQ(r == 1, c.messages.empty());
  }
  EXPECT_EQ(errors(), c.messages);
  if (c.messages == kNoVersion) {
    EXPECT_TRUE(requests().empty()) << "refused before anything is sent";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultSchedule,
    ::testing::Values(
        // Read replies that come after their time-out: their data belongs to the block
        // asked for then, not to the one asked for now.
        Schedule{"ReadLate4500", Direction::kRead, {on_frames(FaultKind::kLateReply, 40, 1, 4500)}},
        Schedule{"ReadLate8500", Direction::kRead, {on_frames(FaultKind::kLateReply, 40, 1, 8500)}},
        Schedule{
            "ReadLate12500", Direction::kRead, {on_frames(FaultKind::kLateReply, 50, 2, 12500)}},
        Schedule{"ReadLateBurstThenNak",
                 Direction::kRead,
                 {on_frames(FaultKind::kLateReply, 20, 3, 4500), on_frames(FaultKind::kNak, 23, 2),
                  on_frames(FaultKind::kLateReply, 60, 3, 8500), on_frames(FaultKind::kNak, 63)}},
        Schedule{"ReadLatePacedBurst",
                 Direction::kRead,
                 {on_frames(FaultKind::kLateReply, 30, 3, 12500), on_frames(FaultKind::kNak, 33)},
                 0,
                 true},
        Schedule{"ReadLateNowAndThenWithNaks",
                 Direction::kRead,
                 {sometimes(FaultKind::kLateReply, 0.05, 5000), sometimes(FaultKind::kNak, 0.05)}},
        // Acknowledgements that come after their time-out, then a refused frame: an ACK
        // names no block, so the blocks in doubt are read back.
        Schedule{"WriteLateAcksThenNak",
                 Direction::kWrite,
                 {on_frames(FaultKind::kLateReply, 31, 3, 4500), on_frames(FaultKind::kNak, 34)}},
        Schedule{
            "WriteLateAck8500ThenNak",
            Direction::kWrite,
            {on_frames(FaultKind::kLateReply, 31, 2, 8500), on_frames(FaultKind::kNak, 33, 2)}},
        Schedule{"WriteLateAck12500Paced",
                 Direction::kWrite,
                 {on_frames(FaultKind::kLateReply, 31, 1, 12500), on_frames(FaultKind::kNak, 32)},
                 0,
                 true},
        // Every ACK of four frames twice, then a frame refused: a copy that comes while the
        // next frame is still crossing the line is no answer of it, so the NAK is not lost.
        Schedule{"WriteDoubledAcksThenNakPaced",
                 Direction::kWrite,
                 {on_frames(FaultKind::kDoubleAck, 10, 4), on_frames(FaultKind::kNak, 14)},
                 0,
                 true},
        // One ACK late on a line that carries frames at once: its lateness looks like a slow
        // line, and the answers that then come at once are taken after all.
        Schedule{"WriteOneLateAckOnAFastLine",
                 Direction::kWrite,
                 {on_frames(FaultKind::kLateReply, 12, 1, 1500)},
                 0,
                 false,
                 512,
                 0x70000,
                 "0300",
                 {},
                 10000},
        // At the real rate (128 blocks: 38.8 s clean): an ACK sent twice, or a junk byte a
        // second, costs next to nothing (an answer that answers nothing is no reason to wait
        // for the line to go quiet; a byte while the frame is still going out is no answer).
        Schedule{"WriteEveryAckTwicePaced",
                 Direction::kWrite,
                 {sometimes(FaultKind::kDoubleAck, 1.0)},
                 0,
                 true,
                 512,
                 0x70000,
                 "0300",
                 {},
                 39500},
        Schedule{"WriteJunkEverySecondPaced",
                 Direction::kWrite,
                 {},
                 0,
                 true,
                 512,
                 0x70000,
                 "0300",
                 {},
                 39500,
                 1000},
        Schedule{"WriteLateAcksNowAndThen",
                 Direction::kWrite,
                 {sometimes(FaultKind::kLateReply, 0.05, 4500), sometimes(FaultKind::kNak, 0.05)}},
        // A terminal slow to turn round, with refused frames.
        Schedule{"ReadTurnRound2sWithNaks",
                 Direction::kRead,
                 {on_frames(FaultKind::kNak, 10, 2), on_frames(FaultKind::kNak, 40),
                  on_frames(FaultKind::kNak, 70, 3)},
                 2000,
                 true},
        Schedule{"WriteTurnRound2sWithNaks",
                 Direction::kWrite,
                 {on_frames(FaultKind::kNak, 10, 2), on_frames(FaultKind::kLateReply, 40, 1, 4500),
                  on_frames(FaultKind::kNak, 41), on_frames(FaultKind::kNak, 70, 2)},
                 2000,
                 true},
        // A lost version reply does not make a paged terminal look like a basic one: its
        // 512 K database past 7FFFFH is read and written whole.
        Schedule{"LostVersionReplyRead",
                 Direction::kRead,
                 {on_frames(FaultKind::kLostReply, 3)},
                 0,
                 false,
                 896,
                 0x60000},
        Schedule{"LostVersionReplyWrite",
                 Direction::kWrite,
                 {on_frames(FaultKind::kLostReply, 3)},
                 0,
                 false,
                 896,
                 0x60000},
        // A terminal with no version gets the basic set, which is sure to reach the database
        // only below 80000H: the refusal says the version was missing.
        Schedule{"NoVersionDatabasePast7FFFFRead",
                 Direction::kRead,
                 {},
                 0,
                 false,
                 896,
                 0x60000,
                 std::nullopt,
                 kNoVersion},
        Schedule{"NoVersionDatabasePast7FFFFWrite",
                 Direction::kWrite,
                 {},
                 0,
                 false,
                 896,
                 0x60000,
                 std::nullopt,
                 kNoVersion},
        // The version answer comes after the first wait and the second request's NAK only
        // once the write has begun: that NAK must not pass for the first block's.
        Schedule{"WriteAfterALateVersionNak",
                 Direction::kWrite,
                 {on_frames(FaultKind::kNak, 4), on_frames(FaultKind::kWrongChecksum, 5),
                  on_frames(FaultKind::kNak, 9)},
                 1231},
        // One damaged parameter reply costs one attempt, not the query.
        Schedule{"DamagedParameterReplyRead",
                 Direction::kRead,
                 {on_frames(FaultKind::kWrongChecksum, 1)}},
        Schedule{"DamagedParameterReplyWrite",
                 Direction::kWrite,
                 {on_frames(FaultKind::kWrongChecksum, 1)}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace transfer_test
