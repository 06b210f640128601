// The line and the transfer engine on their own, with no screen: the query, a read, a write
// whose acknowledgement is in doubt, the verify and the questions before a write, against the
// simulated terminal on a virtual clock, through a front end that only records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/headless.h"
#include "engine/read.h"
#include "engine/write.h"
#include "image/image_file.h"
#include "line/framing.h"
#include "line/memory_commands.h"
#include "line/terminal_query.h"
#include "sim/pos_terminal.h"
#include "state/program_state.h"
#include "state/text_numbers.h"
#include "support/fault_rules.h"
#include "support/sim_link.h"

namespace engine_test {
namespace {

using testing_support::on_frames;
using zsim::FaultKind;

// The simulated terminal's default figures: 512 K of RAM, the database from 60000H to its end.
constexpr uint32_t kDbStart = 0x60000;
// 128 K is 0x20000 bytes, and 0x60000 + 0x20000 = 0x80000 is the end of a 512 K RAM.
constexpr int32_t kDbBytes = 128 * 1024;
// 131072 / 512 = 256 blocks, the total that progress reports and the terminal's read counter are
// checked against.
constexpr int32_t kDbBlocks = kDbBytes / 512;
// The query's frames: the figures twice (two replies must agree), then the version.
constexpr int64_t kQueryFrames = 3;
// The frame that carries block `n` (from 1) of the transfer after the query.
constexpr int64_t block_frame(int64_t n) {
  // Block 5 travels in frame 3 + 5 = 8. This holds only until the first repeat, since each frame
  // sent again moves the later ones back by one.
  return kQueryFrames + n;
}

// The same seed gives the same bytes on each run. The unsigned arithmetic wraps at 32 bits, and
// the top byte is used because the low bits of such a generator repeat after short cycles.
void fill_pattern(std::span<uint8_t> bytes, uint32_t seed) {
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
}

std::vector<uint8_t> pattern(std::size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  fill_pattern(v, seed);
  return v;
}

// The progress a transfer of `total` blocks reported: never back, always of `total`, and
// at the end all of it.
void expect_rises_to(const std::vector<std::pair<int32_t, int32_t>>& seen, int32_t total) {
  // Fatal, because the last check calls back(), which is undefined on an empty vector. It leaves
  // only this helper; the calling test goes on.
  ASSERT_FALSE(seen.empty());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].second, total) << "report " << i;
    if (i > 0) {
      // Equal neighbours are allowed, so a block may be reported twice, but the count may not
      // fall.
      EXPECT_GE(seen[i].first, seen[i - 1].first) << "report " << i;
    }
  }
  EXPECT_EQ(seen.back().first, total);
}

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    // The figures and the serial state are globals, so without both resets a test would start from
    // what the one before it left.
    reset_program_state();
    testing_support::reset_serial_state();
  }
  void TearDown() override {
    // The link goes first, while the terminal it was built on still exists and before the serial
    // state is put back.
    link_.reset();
    testing_support::reset_serial_state();
  }

  // A terminal whose RAM holds a pattern, with `faults` on its frames, asked for its figures
  // over COM1. The observer's records start afresh after the query.
  void start(std::vector<zsim::FaultRule> faults = {}) {
    zsim::Options o;
    o.faults = std::move(faults);
    start(o);
  }
  void start(const zsim::Options& o) {
    term_.emplace(o);
    fill_pattern(term_->ram(), 1);
    link_.emplace(*term_);
    const char* why = "";
    ASSERT_EQ(open_com_port(link_->line(), 1, &why), PortOpen::kOpen) << why;
    const Outcome query = query_terminal(link_->line(), obs_);
    ASSERT_TRUE(query.ok()) << query.text;
    ASSERT_EQ(term_->counters().frames_received, kQueryFrames);
    query_obs_ = std::move(obs_);
    obs_ = RecordingObserver{};
  }

  // A view into the terminal's live RAM, not a copy: writing through it changes what the terminal
  // will send.
  std::span<uint8_t> database() { return term_->ram().subspan(kDbStart, kDbBytes); }
  // Compares as many bytes as the image has, so the image may not be longer than the database.
  bool database_holds(const std::vector<uint8_t>& image) {
    return std::equal(image.begin(), image.end(), database().begin());
  }

  // The write of `image` over the whole database, planned (and confirmed) as the terminal's
  // figures give it.
  WriteRequest planned(const std::vector<uint8_t>& image) {
    obs_.answers = {Answer::kYes};
    WriteRequest request;
    const Outcome plan =
        plan_download({128, 0x60000, static_cast<int64_t>(image.size())}, obs_, &request);
    EXPECT_TRUE(plan.ok()) << plan.text;
    request.image = {image.data(), static_cast<int32_t>(image.size())};
    request.start_seconds = platform::now_seconds();
    obs_ = RecordingObserver{};
    return request;
  }

  // Declared before the terminal and the link, so the virtual clock is built first and destroyed
  // last.
  VirtualHost host_;
  // Optional because terminal and link are built in start(), once the faults of the test are
  // known.
  std::optional<zsim::PosTerminal> term_;
  std::optional<testing_support::SimLink> link_;
  RecordingObserver obs_;
  RecordingObserver query_obs_;
};

TEST_F(Engine, QueryThenReadTheDatabase) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(memory_size, 512);
  EXPECT_EQ(transfer_size, 128);
  EXPECT_EQ(transfer_start_adr, 0x60000);
  EXPECT_TRUE(paged_set_in_use()) << "a terminal of version 300 speaks the paged set";
  // The hint comes again for each request of the figures.
  const std::pair<int16_t, std::string> asking{texts::kTextAskingTerminal, ""};
  EXPECT_EQ(query_obs_.messages, (std::vector{asking, asking}));

  std::vector<uint8_t> written;
  ReadRequest request;
  request.start = address_of(transfer_start_adr);
  request.size = kb_of(transfer_size) * 1024;
  request.paged = paged_set_in_use();
  request.start_seconds = platform::now_seconds();
  request.write = [&](const uint8_t* p, std::size_t n) {
    written.insert(written.end(), p, p + n);
    return true;
  };
  ASSERT_TRUE(check_read_request(request).ok());
  ReadResult result;
  const int64_t t0 = host_.now_ms;
  const Outcome o = upload_range(link_->line(), request, obs_, &result);

  EXPECT_TRUE(o.ok()) << o.text;
  ASSERT_EQ(written.size(), static_cast<std::size_t>(kDbBytes));
  EXPECT_TRUE(std::equal(written.begin(), written.end(), database().begin()));
  expect_rises_to(obs_.progress_seen, kDbBlocks);
  EXPECT_TRUE(obs_.retries.empty());
  EXPECT_TRUE(obs_.messages.empty());
  EXPECT_EQ(result.naks + result.timeouts + result.doubtful, 0);
  EXPECT_EQ(term_->counters().reads, kDbBlocks);
  EXPECT_LT(host_.now_ms - t0, 1'000) << "a clean line waits for no time-out";
}

TEST_F(Engine, StopRequestEndsTheRead) {
  ASSERT_NO_FATAL_FAILURE(start());
  obs_.stop_at_block = 70;
  std::vector<uint8_t> written;
  ReadRequest request;
  request.start = kDbStart;
  request.size = kDbBytes;
  request.paged = true;
  request.write = [&](const uint8_t* p, std::size_t n) {
    written.insert(written.end(), p, p + n);
    return true;
  };
  const Outcome o = upload_range(link_->line(), request, obs_);
  EXPECT_EQ(o.kind, OutcomeKind::kStopped);
  ASSERT_FALSE(obs_.progress_seen.empty());
  EXPECT_EQ(obs_.progress_seen.back().first, 70);
  EXPECT_LE(term_->counters().reads, 71);
  // What went to the image before the stop is the database's beginning, whole blocks of it.
  EXPECT_EQ(written.size() % 512, 0u);
  EXPECT_GT(written.size(), 0u);
  EXPECT_LE(written.size(), 70u * 512);
  EXPECT_TRUE(std::equal(written.begin(), written.end(), database().begin()));
}

// A read stopped while the reply to its request is on its way, on a 19200-baud line, and the
// terminal asked for its figures again soon after (the operator back on a parameter screen).
// Its database is empty, so the rest of that reply is zeros, and eleven of them make a frame
// with a right checksum: none of it may be taken for the figures, nor the reply's start for
// the version.
struct StaleCase {
  const char* name;
  int64_t query_after_ms;  // from the stop to the query
  friend void PrintTo(const StaleCase& c, std::ostream* os) { *os << c.name; }
};

class StoppedRead : public Engine, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StoppedRead, LeavesNothingTheQueryTakes) {
  zsim::Options o;
  o.pace = true;
  ASSERT_NO_FATAL_FAILURE(start(o));
  std::fill(database().begin(), database().end(), uint8_t{0});
  // The stop comes while block 5's reply is awaited, its request sent.
  obs_.stop_when = [&] { return static_cast<int64_t>(link_->frames.size()) >= block_frame(5); };
  ReadRequest request;
  request.start = kDbStart;
  request.size = kDbBytes;
  request.paged = true;
  request.write = [](const uint8_t*, std::size_t) { return true; };
  ASSERT_EQ(upload_range(link_->line(), request, obs_).kind, OutcomeKind::kStopped);
  ASSERT_EQ(term_->counters().reads, 5) << "its reply is owed";

  host_.now_ms += GetParam().query_after_ms;
  memory_size = 0;
  memory_start_adr = 0;
  use_command_set(false);
  const char* why = "";
  ASSERT_EQ(open_com_port(link_->line(), 1, &why), PortOpen::kOpen) << why;
  RecordingObserver query_obs;
  const int64_t t0 = host_.now_ms;
  const std::size_t frames_before = link_->frames.size();
  const Outcome q = query_terminal(link_->line(), query_obs);
  EXPECT_TRUE(q.ok()) << "text " << q.text;
  // The stale reply is over before the first request goes: no attempt is spent on it.
  EXPECT_EQ(link_->frames.size() - frames_before, static_cast<std::size_t>(kQueryFrames));
  EXPECT_TRUE(query_obs.retries.empty());
  EXPECT_EQ(memory_size, 512);
  EXPECT_EQ(memory_start_adr, kDbStart);
  EXPECT_TRUE(paged_set_in_use()) << "the version was the terminal's";
  EXPECT_LT(host_.now_ms - t0, 500) << "no time-out waited for";
}

INSTANTIATE_TEST_SUITE_P(Engine, StoppedRead,
                         ::testing::Values(StaleCase{"QueryAtOnce", 0},
                                           StaleCase{"QueryWhileTheReplyArrives", 150}),
                         [](const auto& p) { return std::string(p.param.name); });

// Block 5's ACK comes 6 s late, after the block went again; the second transmission's ACK is
// lost, and the line damages the reply of the block's first read-back. The block is in doubt
// to the end of the write and is read back then.
TEST_F(Engine, WriteWithABlockInDoubtReadsItBack) {
  ASSERT_NO_FATAL_FAILURE(start({on_frames(FaultKind::kLateReply, block_frame(5), 1, 6000),
                                 on_frames(FaultKind::kLostReply, block_frame(6)),
                                 on_frames(FaultKind::kWrongChecksum, block_frame(7))}));
  const std::vector<uint8_t> image = pattern(kDbBytes, 7);
  ASSERT_FALSE(database_holds(image));
  Download d(planned(image));
  const Outcome o = d.run(link_->line(), obs_);

  EXPECT_TRUE(o.ok()) << o.text;
  EXPECT_TRUE(database_holds(image));
  EXPECT_TRUE(obs_.saw_status(TransferStatus::kInDoubt));
  EXPECT_GE(d.blocks_doubted(), 1);
  EXPECT_EQ(d.blocks_written(), kDbBlocks);
  EXPECT_GE(obs_.retries_of(Retry::kTimeout), 1) << "the late ACK";
  expect_rises_to(obs_.progress_seen, kDbBlocks);
  EXPECT_TRUE(obs_.messages.empty());
  EXPECT_EQ(term_->counters().faults_fired, 3);
  // The write's last frame reads block 5 back.
  ASSERT_FALSE(link_->frames.empty());
  const std::vector<uint8_t>& last = link_->frames.back();
  ASSERT_GE(last.size(), 8u);
  EXPECT_EQ(last[3], 0x05) << "a read of the paged set";
  const uint32_t offset = last[4] | last[5] << 8;
  const uint32_t segment = last[6] | last[7] << 8;
  EXPECT_EQ(segment * 16 + offset, kDbStart + 4 * 512);
}

// A clean write reads nothing back, on either kind of line. Block 5's ACK comes again 150 ms
// after it while block 6 is lost on its way: on a line faster than 19200 baud that is sooner
// than block 6 could cross a 19200-baud line, yet far later than this terminal answers. The
// duplicate is taken for block 6's ACK, but block 6 is in doubt, read back and written
// again: the database holds the image.
struct ReadBackCase {
  const char* name;
  bool paced;
  std::vector<zsim::FaultRule> faults;
  bool reads_back;
  friend void PrintTo(const ReadBackCase& c, std::ostream* os) { *os << c.name; }
};

class WriteReadBack : public Engine, public ::testing::WithParamInterface<ReadBackCase> {};

TEST_P(WriteReadBack, OnlyWhereAnAckMayBeAnotherBlocks) {
  const ReadBackCase& c = GetParam();
  zsim::Options o;
  o.pace = c.paced;
  o.faults = c.faults;
  ASSERT_NO_FATAL_FAILURE(start(o));
  const std::vector<uint8_t> image = pattern(kDbBytes, 11);
  ASSERT_FALSE(database_holds(image));
  Download d(planned(image));
  const int64_t reads_before = term_->counters().reads;
  const Outcome out = d.run(link_->line(), obs_);

  EXPECT_TRUE(out.ok()) << out.text;
  EXPECT_TRUE(database_holds(image));
  const int64_t read_backs = term_->counters().reads - reads_before;
  if (c.reads_back) {
    EXPECT_GE(read_backs, 1);
    EXPECT_GE(d.blocks_doubted(), 1);
  } else {
    EXPECT_EQ(read_backs, 0);
    EXPECT_EQ(d.blocks_doubted(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Engine, WriteReadBack,
                         ::testing::Values(ReadBackCase{"CleanFastLine", false, {}, false},
                                           ReadBackCase{"CleanPacedLine", true, {}, false},
                                           ReadBackCase{
                                               "DuplicateAckWithinAFrameTime",
                                               false,
                                               {on_frames(FaultKind::kLateDoubleAckNextLost,
                                                          block_frame(5), 1, 150)},
                                               true}),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(Engine, VerifyFindsTheOneBlockThatDiffers) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::vector<uint8_t> image = pattern(kDbBytes, 7);
  Download d(planned(image));
  ASSERT_TRUE(d.run(link_->line(), obs_).ok());
  ASSERT_TRUE(database_holds(image));

  RecordingObserver clean;
  VerifyResult found{-1, -1};
  EXPECT_TRUE(d.verify(link_->line(), clean, platform::now_seconds(), &found).ok());
  EXPECT_EQ(found.differing, 0);
  EXPECT_TRUE(clean.saw_status(TransferStatus::kVerifying));
  expect_rises_to(clean.progress_seen, kDbBlocks);

  constexpr int32_t kChanged = 77 * 512 + 300;  // inside block 77
  database()[kChanged] ^= 0x10;
  RecordingObserver changed;
  const int64_t writes = term_->counters().writes;
  const Outcome o = d.verify(link_->line(), changed, platform::now_seconds(), &found);
  EXPECT_EQ(o.kind, OutcomeKind::kFailed);
  EXPECT_EQ(o.reason, FailReason::kDiffer);
  EXPECT_EQ(o.text, texts::kTextBlocksDiffer);
  EXPECT_EQ(found.differing, 1);
  EXPECT_EQ(found.first_offset, 77 * 512);
  EXPECT_EQ(term_->counters().writes, writes) << "a verify writes nothing";
  expect_rises_to(changed.progress_seen, kDbBlocks);
}

// A verify says a block differs only when two reads of it agree on how: a reply damaged with
// its checksum kept (the same bit flipped in two bytes) is read again. A read that shows the
// image's bytes is proof enough, so a block that holds them costs its one read.
struct VerifyCase {
  const char* name;
  bool changed;        // the block no longer holds the image's bytes
  bool reply_damaged;  // the block's first read reply
  int differing;
  std::size_t reads;  // reads of the block by the verify
  friend void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }
};

class VerifyReads : public Engine, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifyReads, ADifferenceIsReadTwice) {
  const VerifyCase& c = GetParam();
  constexpr int kBlock = 77;
  // The frame of the block's first read: after the query and the write of every block.
  constexpr int64_t kFirstRead = kQueryFrames + kDbBlocks + kBlock + 1;
  std::vector<zsim::FaultRule> faults;
  if (c.reply_damaged) faults.push_back(on_frames(FaultKind::kFlipSameBitTwice, kFirstRead));
  ASSERT_NO_FATAL_FAILURE(start(faults));
  const std::vector<uint8_t> image = pattern(kDbBytes, 7);
  Download d(planned(image));
  ASSERT_TRUE(d.run(link_->line(), obs_).ok());
  if (c.changed) database()[kBlock * 512 + 300] ^= 0x10;
  const std::size_t frames_before = link_->frames.size();

  RecordingObserver verifying;
  VerifyResult found{-1, -1};
  const Outcome o = d.verify(link_->line(), verifying, platform::now_seconds(), &found);

  EXPECT_EQ(term_->counters().faults_fired, c.reply_damaged ? 1 : 0);
  EXPECT_EQ(found.differing, c.differing);
  EXPECT_EQ(o.ok(), c.differing == 0) << o.text;
  if (c.differing > 0) {
    EXPECT_EQ(o.reason, FailReason::kDiffer);
    EXPECT_EQ(found.first_offset, kBlock * 512);
  }
  std::size_t reads = 0;
  const uint32_t at = kDbStart + kBlock * 512;
  for (std::size_t i = frames_before; i < link_->frames.size(); ++i) {
    const std::vector<uint8_t>& f = link_->frames[i];
    if (f.size() >= 8 && f[3] == 0x05 && ((f[6] | f[7] << 8) << 4) + (f[4] | f[5] << 8) == at)
      ++reads;
  }
  EXPECT_EQ(reads, c.reads);
  EXPECT_EQ(link_->frames.size() - frames_before, kDbBlocks + c.reads - 1)
      << "every other block read once";
  expect_rises_to(verifying.progress_seen, kDbBlocks);
}

INSTANTIATE_TEST_SUITE_P(Engine, VerifyReads,
                         ::testing::Values(VerifyCase{"GoodBlockDamagedReply", false, true, 0, 2},
                                           VerifyCase{"ChangedBlockDamagedReply", true, true, 1, 3},
                                           VerifyCase{"ChangedBlock", true, false, 1, 2}),
                         [](const auto& p) { return std::string(p.param.name); });

// On a line that carries replies faster than 19200 baud, the query and the read wait only as
// long as the line's pace needs after the version reply and after the last block. A byte
// inserted on the line in the last block's reply, of a value that makes the byte at the
// checksum place match, leaves the real checksum right behind it: it is still seen, and that
// block is read again.
struct FastLineCase {
  const char* name;
  bool last_reply_damaged;
  int32_t reads;
  int64_t read_max_ms;
  friend void PrintTo(const FastLineCase& c, std::ostream* os) { *os << c.name; }
};

class FastLine : public Engine, public ::testing::WithParamInterface<FastLineCase> {};

TEST_P(FastLine, WaitsOnlyAsLongAsItsPaceNeeds) {
  const FastLineCase& c = GetParam();
  zsim::Options o;
  constexpr int64_t kLastFrame = block_frame(kDbBlocks);
  if (c.last_reply_damaged) o.faults = {on_frames(FaultKind::kLostReply, kLastFrame)};
  const int64_t t0 = host_.now_ms;
  ASSERT_NO_FATAL_FAILURE(start(o));
  const int64_t asked_ms = host_.now_ms - t0;
  link_->on_frame = [&](const std::vector<uint8_t>& f) {
    if (static_cast<int64_t>(link_->frames.size()) != kLastFrame || !c.last_reply_damaged) return;
    const std::vector<uint8_t> header(f.begin() + 3, f.begin() + 13);
    const uint32_t at = ((header[3] | (header[4] << 8)) << 4) + (header[1] | (header[2] << 8));
    const std::vector<uint8_t> data(term_->ram().begin() + at, term_->ram().begin() + at + 512);
    const std::vector<uint8_t> good = testing_support::frame_of(header, data);
    uint8_t x = data.back();
    for (std::size_t i = 3; i + 2 < good.size(); ++i) x ^= good[i];
    std::vector<uint8_t> bad(good.begin(), good.end() - 1);
    bad.insert(bad.begin() + 3 + 10 + 100, x);
    link_->reply_after(0, bad);
    link_->reply_after(0, {good.back()});
  };
  std::vector<uint8_t> written;
  ReadRequest request;
  request.start = kDbStart;
  request.size = kDbBytes;
  request.paged = true;
  request.write = [&](const uint8_t* p, std::size_t n) {
    written.insert(written.end(), p, p + n);
    return true;
  };
  const int64_t t1 = host_.now_ms;
  const Outcome read = upload_range(link_->line(), request, obs_);
  EXPECT_TRUE(read.ok()) << read.text;
  EXPECT_EQ(written.size(), static_cast<std::size_t>(kDbBytes));
  EXPECT_TRUE(std::equal(written.begin(), written.end(), database().begin()));
  EXPECT_EQ(term_->counters().reads, c.reads);
  EXPECT_LE(asked_ms, 10);
  EXPECT_LE(host_.now_ms - t1, c.read_max_ms);
}

INSTANTIATE_TEST_SUITE_P(Engine, FastLine,
                         ::testing::Values(FastLineCase{"Clean", false, kDbBlocks, 10},
                                           FastLineCase{"LastReplyCutShortByAByte", true,
                                                        kDbBlocks + 1, 20}),
                         [](const auto& p) { return std::string(p.param.name); });

// A database start of 1 MB or more (segment FFFFh) lies where no request reaches: cut to 20
// bits it would be one near 0, and the RAM size would then read from there. The figures are
// kept as the terminal gave them, the start in six digits, and the database range is refused.
struct BeyondCase {
  const char* name;
  int ram_kb;
  uint32_t start;
  const char* start_text;
  const char* size_text;
  friend void PrintTo(const BeyondCase& c, std::ostream* os) { *os << c.name; }
};

class StartBeyond1M : public Engine, public ::testing::WithParamInterface<BeyondCase> {};

TEST_P(StartBeyond1M, IsNoDatabase) {
  const BeyondCase& c = GetParam();
  zsim::Options o;
  o.ram_kb = c.ram_kb;
  o.db_start = c.start;
  ASSERT_NO_FATAL_FAILURE(start(o));
  EXPECT_STREQ(address_text(memory_start_adr).c_str(), c.start_text);
  EXPECT_STREQ(address_text(transfer_start_adr).c_str(), c.start_text);
  EXPECT_STREQ(size_text(program_size).c_str(), c.size_text);
  EXPECT_EQ(transfer_start_adr, c.start);

  ReadRequest read;
  read.start = address_of(transfer_start_adr);
  read.size = kb_of(transfer_size) * 1024;
  read.paged = paged_set_in_use();
  const Outcome refusal = check_read_request(read);
  EXPECT_EQ(refusal.kind, OutcomeKind::kRefused);
  EXPECT_EQ(refusal.text, texts::kTextNoDatabase);

  WriteRequest write;
  const Outcome plan = plan_download({kb_of(transfer_size), 0x60000, kDbBytes}, obs_, &write);
  EXPECT_EQ(plan.kind, OutcomeKind::kRefused);
  EXPECT_EQ(plan.text, texts::kTextNoDatabase);
  EXPECT_TRUE(obs_.asked.empty());
  EXPECT_EQ(term_->counters().reads + term_->counters().writes, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, StartBeyond1M,
    ::testing::Values(BeyondCase{"Ram1024AtFFFF0010", 1024, 0x100000, "100000", "   0K"},
                      BeyondCase{"Ram416AtFFFFFFFF", 416, 0x10FFEF, "10FFEF", "-671K"},
                      BeyondCase{"Ram2048At100000", 2048, 0x100000, "100000", "1024K"}),
    [](const auto& p) { return std::string(p.param.name); });

// The questions before a write, with the terminal's figures 128K at 60000H in a 512 K RAM.
struct PlanCase {
  const char* name;
  // Size and start are the file's figures as padded text; the terminal's own come from the query.
  const char* size;
  const char* start;
  int64_t data_bytes;
  // Answers are taken in order, one per question, and the test fails if one is left over.
  std::vector<Answer> answers;
  std::vector<Question> asked;
  OutcomeKind kind;
  // 0 when the user cancelled, because such a refusal carries no message.
  int16_t text;                     // of a refusal
  int32_t write_start, write_size;  // of a plan that is complete
  friend void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }
};

// Engine is a plain fixture without parameters, so the parameter interface is added beside it as a
// second base.
class Plan : public Engine, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(Plan, AsksThroughTheObserver) {
  const PlanCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start());
  obs_.answers.assign(c.answers.begin(), c.answers.end());
  WriteRequest request;
  const Outcome o = plan_download({size_text_kb(c.size), address_text_value(c.start), c.data_bytes},
                                  obs_, &request);
  EXPECT_EQ(obs_.asked, c.asked);
  EXPECT_TRUE(obs_.answers.empty()) << "answers left over";
  EXPECT_EQ(o.kind, c.kind);
  if (c.kind == OutcomeKind::kComplete) {
    EXPECT_EQ(request.start, c.write_start);
    EXPECT_EQ(request.size, c.write_size);
    EXPECT_TRUE(request.paged);
  } else {
    EXPECT_EQ(o.text, c.text);
  }
  EXPECT_EQ(term_->counters().frames_received, kQueryFrames) << "nothing is sent";
}

// 64-bit to suit data_bytes. The products also fit the 32-bit write_size inside braces, because
// they are constants whose value is known to be in range.
constexpr int64_t K = 1024;
using A = Answer;
using Q = Question;
constexpr auto kDone = OutcomeKind::kComplete;
// Covers a cancelled question as well as a plan turned down by a check; the text column tells them
// apart.
constexpr auto kNo = OutcomeKind::kRefused;

// When the sizes differ, the choice between file and terminal takes the place of the confirmation.
// A 256 K image with the terminal's size taken writes 128 K, but a 64 K image cannot fill 128 K
// and is refused. An image one byte short is refused even though the user said yes. If the address
// differs too, the size is asked first.
INSTANTIATE_TEST_SUITE_P(Engine, Plan,
                         ::testing::Values(PlanCase{"SameFiguresAskForTheConfirmation",
                                                    " 128K",
                                                    "60000H",
                                                    128 * K,
                                                    {A::kYes},
                                                    {Q::kConfirmWrite},
                                                    kDone,
                                                    0,
                                                    0x60000,
                                                    128 * K},
                                           PlanCase{"ConfirmationDeclined",
                                                    " 128K",
                                                    "60000H",
                                                    128 * K,
                                                    {A::kCancel},
                                                    {Q::kConfirmWrite},
                                                    kNo,
                                                    0,
                                                    0,
                                                    0},
                                           PlanCase{"SizesDifferTheFileTaken",
                                                    "  64K",
                                                    "60000H",
                                                    64 * K,
                                                    {A::kFile},
                                                    {Q::kSizeDiffers},
                                                    kDone,
                                                    0,
                                                    0x60000,
                                                    64 * K},
                                           PlanCase{"SizesDifferTheTerminalTaken",
                                                    " 256K",
                                                    "60000H",
                                                    256 * K,
                                                    {A::kTerminal},
                                                    {Q::kSizeDiffers},
                                                    kDone,
                                                    0,
                                                    0x60000,
                                                    128 * K},
                                           PlanCase{"SizesDifferCancelled",
                                                    "  64K",
                                                    "60000H",
                                                    64 * K,
                                                    {A::kCancel},
                                                    {Q::kSizeDiffers},
                                                    kNo,
                                                    0,
                                                    0,
                                                    0},
                                           PlanCase{"TerminalLargerThanTheFile",
                                                    "  64K",
                                                    "60000H",
                                                    64 * K,
                                                    {A::kTerminal},
                                                    {Q::kSizeDiffers},
                                                    kNo,
                                                    texts::kTextTerminalTooLarge,
                                                    0,
                                                    0},
                                           PlanCase{"ShortImage",
                                                    " 128K",
                                                    "60000H",
                                                    128 * K - 1,
                                                    {A::kYes},
                                                    {Q::kConfirmWrite},
                                                    kNo,
                                                    texts::kTextShortImage,
                                                    0,
                                                    0},
                                           PlanCase{"SizeAndAddressDiffer",
                                                    "  64K",
                                                    "50000H",
                                                    64 * K,
                                                    {A::kFile, A::kFile},
                                                    {Q::kSizeDiffers, Q::kAddressDiffers},
                                                    kDone,
                                                    0,
                                                    0x50000,
                                                    64 * K}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace engine_test
