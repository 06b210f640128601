// The memory command headers: block addresses across 64 KB banks and memory pages.
#include "line/memory_commands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "state/program_state.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One worked example: where a transfer starts, which of its blocks to look at, and the exact bytes
// its command must hold.
struct HeaderCase {
  const char* name;
  bool paged;
  // Linear address; it stays the same for every block, since the builder itself keeps track of how
  // far the transfer has got.
  uint32_t start;
  int block;  // 1 = first block
  // Compared whole, so its length counts too: 10 bytes when paged, otherwise 7.
  Bytes header;
};

// The header of block `block` of a transfer from `start`, every block as long as the
// builder made the one before.
Bytes header_of_block(const HeaderCase& c) {
  reset_program_state();
  gv_read_cmd = c.paged ? 5 : 1;
  gv_read_op = c.paged ? 6 : 2;
  gv_mem_page = 0;
  // Starts below 0x80000 are passed with 1, the others with 0.
  const int16_t db = c.start < 0x80000 ? 1 : 0;
  uint8_t cmd[12] = {};
  int16_t count = setup_read_cmd_string(cmd, 1, 512, c.start, db);
  // Each call moves on by the count the call before returned, so block 129 can't be built without
  // the 128 before it.
  for (int b = 2; b <= c.block; ++b) count = setup_read_cmd_string(cmd, 2, count, c.start, db);
  EXPECT_EQ(count, adjusted_bytes);
  return Bytes(cmd, cmd + (c.paged ? 10 : 7));
}

class Headers : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(Headers, MatchTheExamples) {
  EXPECT_EQ(header_of_block(GetParam()), GetParam().header);
}

// Bytes 1-2 hold the offset, 3-4 the segment and 5-6 the count, low byte first; paged headers
// carry the page from byte 7. From 0x80100 the first block is cut to 0x100 bytes, so the second
// starts at offset 0x200 with a full 0x200. Block 129 lies 128 * 512 = 0x10000 bytes on, one bank
// higher. Paged from 0x60000, block 257 is back at segment 0x6000 on page 1; from 0x80000, page 0
// lasts 1024 blocks, then pages 1 and 2 start at 0xE000.
INSTANTIATE_TEST_SUITE_P(
    Examples, Headers,
    ::testing::Values(
        HeaderCase{
            "Basic80000First", false, 0x80000, 1, {0x01, 0x00, 0x00, 0x00, 0x80, 0x00, 0x02}},
        HeaderCase{
            "Basic80000Second", false, 0x80000, 2, {0x01, 0x00, 0x02, 0x00, 0x80, 0x00, 0x02}},
        HeaderCase{
            "Basic80000Block129", false, 0x80000, 129, {0x01, 0x00, 0x00, 0x00, 0x90, 0x00, 0x02}},
        HeaderCase{
            "Basic80100First", false, 0x80100, 1, {0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x01}},
        HeaderCase{
            "Basic80100Second", false, 0x80100, 2, {0x01, 0x00, 0x02, 0x00, 0x80, 0x00, 0x02}},
        HeaderCase{
            "BasicWrapsAfterF000", false, 0xF0000, 129, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}},
        HeaderCase{"PagedDatabase60000First",
                   true,
                   0x60000,
                   1,
                   {0x05, 0x00, 0x00, 0x00, 0x60, 0x00, 0x02, 0x00, 0x00, 0x00}},
        HeaderCase{"PagedDatabase60000Block129",
                   true,
                   0x60000,
                   129,
                   {0x05, 0x00, 0x00, 0x00, 0x70, 0x00, 0x02, 0x00, 0x00, 0x00}},
        HeaderCase{"PagedDatabase60000Block257",
                   true,
                   0x60000,
                   257,
                   {0x05, 0x00, 0x00, 0x00, 0x60, 0x00, 0x02, 0x01, 0x00, 0x00}},
        HeaderCase{"Paged80000Block1025",
                   true,
                   0x80000,
                   1025,
                   {0x05, 0x00, 0x00, 0x00, 0xE0, 0x00, 0x02, 0x01, 0x00, 0x00}},
        HeaderCase{"Paged80000Block1153",
                   true,
                   0x80000,
                   1153,
                   {0x05, 0x00, 0x00, 0x00, 0xF0, 0x00, 0x02, 0x01, 0x00, 0x00}},
        HeaderCase{"Paged80000Block1281",
                   true,
                   0x80000,
                   1281,
                   {0x05, 0x00, 0x00, 0x00, 0xE0, 0x00, 0x02, 0x02, 0x00, 0x00}}),
    [](const auto& tp) { return std::string(tp.param.name); });

// A block shorter than the usual 512 bytes that runs over a 64 KB boundary: the next block
// starts right after its last byte, in the next bank.
TEST(Headers, NextBlockContinuesAcrossABankAfterAnOddCount) {
  reset_program_state();
  gv_read_cmd = 1;
  gv_read_op = 2;
  uint8_t cmd[12] = {};
  // Only 256 bytes are left up to 0x70000, so the first request is cut to that.
  ASSERT_EQ(setup_read_cmd_string(cmd, 1, 512, 0x6FF00, 1), 256);
  setup_read_cmd_string(cmd, 2, 200, 0x6FF00, 1);  // the previous block carried 200 bytes
  // The 300 bytes ran from 0x6FFC8 to just below 0x700F4, across the bank's end at 0x70000.
  ASSERT_EQ(setup_read_cmd_string(cmd, 2, 300, 0x6FF00, 1), 512);
  const unsigned offset = cmd[1] | (cmd[2] << 8);
  const unsigned segment = cmd[3] | (cmd[4] << 8);
  // Adding the parts up checks the linear address, 0x700F4, however it is split.
  EXPECT_EQ(segment * 16 + offset, 0x6FF00u + 200 + 300);
  // new_address keeps the same place with the segment in its upper 16 bits, not as a linear
  // address.
  EXPECT_EQ(static_cast<uint32_t>(new_address), (segment << 16) | offset);
}

}  // namespace
