// A write of only what differs, and transfers that go on after a stop: against the simulated
// terminal on a virtual clock, through the recording front end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/changed_write.h"
#include "engine/headless.h"
#include "engine/read.h"
#include "engine/write.h"
#include "line/framing.h"
#include "line/terminal_query.h"
#include "sim/pos_terminal.h"
#include "state/program_state.h"
#include "support/sim_link.h"

namespace engine_test {
namespace {

constexpr int32_t kDbStart = 0x60000;
constexpr int32_t kDbBytes = 128 * 1024;
constexpr int32_t kDbBlocks = kDbBytes / 512;
constexpr int32_t kFlashStart = 0x80000;
constexpr int32_t kFlashBytes = 768 * 1024;
constexpr int32_t kPage0Bytes = 512 * 1024;
constexpr int32_t kPageBytes = 128 * 1024;  // pages 1 and 2 in the window E0000H-FFFFFH

std::vector<uint8_t> pattern(std::size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return v;
}

class Resumable : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    testing_support::reset_serial_state();
    term_.emplace(zsim::Options{});
    const std::vector<uint8_t> ram = pattern(term_->ram().size(), 1);
    std::copy(ram.begin(), ram.end(), term_->ram().begin());
    link_.emplace(*term_);
    const char* why = "";
    ASSERT_EQ(open_com_port(link_->line(), 1, &why), PortOpen::kOpen) << why;
    RecordingObserver query;
    ASSERT_TRUE(query_terminal(link_->line(), query).ok());
  }
  void TearDown() override {
    link_.reset();
    testing_support::reset_serial_state();
  }

  WriteRequest request_for(const std::vector<uint8_t>& image, int32_t start) {
    WriteRequest r;
    r.image = {image.data(), static_cast<int32_t>(image.size())};
    r.start = start;
    r.size = static_cast<int32_t>(image.size());
    r.paged = true;
    r.start_seconds = platform::now_seconds();
    return r;
  }
  std::span<uint8_t> memory_of(int32_t start, std::size_t n) {
    return start < kFlashStart ? term_->ram().subspan(static_cast<std::size_t>(start), n)
                               : term_->flash().subspan(0, n);
  }
  bool holds(int32_t start, const std::vector<uint8_t>& image) {
    const std::span<uint8_t> m = memory_of(start, image.size());
    return std::equal(image.begin(), image.end(), m.begin());
  }

  VirtualHost host_;
  std::optional<zsim::PosTerminal> term_;
  std::optional<testing_support::SimLink> link_;
};

// The terminal holds the image but for `changed` bytes (none: all of it); the write leaves what
// it holds and writes the unit of each byte that differs.
struct ChangedCase {
  const char* name;
  int32_t start;
  int32_t size;
  std::vector<int32_t> changed;  // image offsets the terminal holds otherwise
  int32_t written;
  friend void PrintTo(const ChangedCase& c, std::ostream* os) { *os << c.name; }
};

class Changed : public Resumable, public ::testing::WithParamInterface<ChangedCase> {};

TEST_P(Changed, WritesOnlyTheUnitsThatDifferAndProvesEveryOne) {
  const ChangedCase& c = GetParam();
  const std::vector<uint8_t> image = pattern(static_cast<std::size_t>(c.size), 7);
  const std::span<uint8_t> memory = memory_of(c.start, image.size());
  std::copy(image.begin(), image.end(), memory.begin());
  for (const int32_t at : c.changed) memory[static_cast<std::size_t>(at)] ^= 0x5A;
  const int64_t reads_before = term_->counters().reads;

  RecordingObserver obs;
  ChangedResult result;
  const Outcome o = write_changed(link_->line(), request_for(image, c.start), obs, &result);

  ASSERT_TRUE(o.ok()) << o.text;
  EXPECT_TRUE(holds(c.start, image));
  const int32_t blocks = c.size / 512;
  EXPECT_EQ(result.written, c.written);
  EXPECT_EQ(result.read_back, c.written);
  EXPECT_EQ(result.left, blocks - c.written);
  EXPECT_EQ(result.proven_bytes, c.size);
  EXPECT_EQ(term_->counters().writes, c.written) << "units that held the image were written";
  // One read of every block, and one more of each block written.
  EXPECT_EQ(term_->counters().reads - reads_before, blocks + c.written);
  ASSERT_FALSE(obs.progress_seen.empty());
  EXPECT_EQ(obs.progress_seen.back(), std::make_pair(blocks, blocks));
}

INSTANTIATE_TEST_SUITE_P(
    Engine, Changed,
    ::testing::Values(ChangedCase{"DatabaseTheTerminalHolds", kDbStart, kDbBytes, {}, 0},
                      ChangedCase{"DatabaseOneBlockDiffers", kDbStart, kDbBytes, {77 * 512 + 9}, 1},
                      ChangedCase{
                          "DatabaseFirstAndLastBlocks", kDbStart, kDbBytes, {0, kDbBytes - 1}, 2},
                      // A flash page is written whole, from its first block to its last.
                      ChangedCase{"FlashOnePageDiffers",
                                  kFlashStart,
                                  kFlashBytes,
                                  {kPage0Bytes + 3000},
                                  kPageBytes / 512}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Resumable, AWriteStoppedAtHalfGoesOnFromTheFirstBlockNotProven) {
  const std::vector<uint8_t> image = pattern(kDbBytes, 9);
  WriteRequest request = request_for(image, kDbStart);
  RecordingObserver first;
  first.stop_at_block = kDbBlocks / 2;
  Download stopped(request);
  ASSERT_EQ(stopped.run(link_->line(), first).kind, OutcomeKind::kStopped);
  const int32_t proven = stopped.proven_bytes();
  EXPECT_EQ(proven % 512, 0);
  EXPECT_GE(proven, (kDbBlocks / 2 - 1) * 512);
  EXPECT_LE(proven, kDbBlocks / 2 * 512);

  request.proven_bytes = unit_start(request, proven);
  EXPECT_EQ(request.proven_bytes, proven) << "a database block is its own unit";
  RecordingObserver second;
  Download resumed(request);
  ASSERT_TRUE(resumed.run(link_->line(), second).ok());
  EXPECT_TRUE(holds(kDbStart, image));
  EXPECT_LE(term_->counters().writes, kDbBlocks + 2) << "blocks sent in both runs together";

  // The verify after it covers the whole range, the blocks of the first run too.
  RecordingObserver verify;
  VerifyResult found;
  EXPECT_TRUE(resumed.verify(link_->line(), verify, platform::now_seconds(), &found).ok());
  ASSERT_FALSE(verify.progress_seen.empty());
  EXPECT_EQ(verify.progress_seen.back(), std::make_pair(kDbBlocks, kDbBlocks));
}

TEST_F(Resumable, AFlashPageLeftHalfWrittenIsWrittenAgainWhole) {
  const std::vector<uint8_t> image = pattern(kFlashBytes, 11);
  WriteRequest request = request_for(image, kFlashStart);
  // Proven into the middle of page 1: the resume starts again at page 1's first block.
  EXPECT_EQ(unit_start(request, kPage0Bytes + 100 * 512), kPage0Bytes);
  EXPECT_EQ(unit_start(request, kPage0Bytes + kPageBytes), kPage0Bytes + kPageBytes);
  EXPECT_EQ(unit_start(request, kFlashBytes), kFlashBytes);

  std::copy(image.begin(), image.begin() + kPage0Bytes, term_->flash().begin());
  request.proven_bytes = kPage0Bytes;
  RecordingObserver obs;
  Download resumed(request);
  ASSERT_TRUE(resumed.run(link_->line(), obs).ok());
  EXPECT_TRUE(holds(kFlashStart, image));
  EXPECT_EQ(term_->counters().writes, (kFlashBytes - kPage0Bytes) / 512);
}

TEST_F(Resumable, AReadStoppedGoesOnAfterTheBlocksItHolds) {
  std::vector<uint8_t> got;
  ReadRequest request;
  request.start = 0x40100;  // a first block of 256 bytes
  request.size = kDbBytes;
  request.paged = true;
  request.write = [&](const uint8_t* p, std::size_t n) {
    got.insert(got.end(), p, p + n);
    return true;
  };
  RecordingObserver first;
  first.stop_at_block = 90;
  ASSERT_EQ(upload_range(link_->line(), request, first).kind, OutcomeKind::kStopped);
  // What came before the stop is handed over, all but the block whose reply is not yet
  // confirmed.
  const auto held = static_cast<int32_t>(got.size());
  const int32_t held_blocks = 1 + (held - 256) / 512;
  EXPECT_GE(held_blocks, 89);
  EXPECT_LE(held_blocks, 90);
  const int64_t reads_before = term_->counters().reads;

  request.held_bytes = held;
  RecordingObserver second;
  ASSERT_TRUE(upload_range(link_->line(), request, second).ok());
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kDbBytes));
  const std::span<uint8_t> memory = term_->ram().subspan(0x40100, kDbBytes);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), memory.begin()));
  // The held blocks are not asked for again: of 257 blocks (256 bytes, whole blocks, the last
  // 256 bytes) only the rest are read.
  EXPECT_EQ(term_->counters().reads - reads_before, kDbBlocks + 1 - held_blocks);
  EXPECT_EQ(second.progress_seen.front().first, held_blocks);
}

}  // namespace
}  // namespace engine_test
