// The header builder of the memory commands: each block starts where the previous one
// ended, across 64 KB banks and, in the paged command set, memory pages.
#include "line/memory_commands.h"

#include "state/exchange_modes.h"
#include "state/program_state.h"
#include "state/text_numbers.h"

namespace {

constexpr uint32_t kBank = 0x10000;
constexpr uint16_t kSegmentStep = 0x1000;
constexpr int16_t kBlock = 512;

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

uint16_t get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void store_address(uint8_t* cmd, uint16_t offset, uint16_t segment) {
  put16(cmd + 1, offset);
  put16(cmd + 3, segment);
  new_address =
      static_cast<int32_t>(static_cast<uint32_t>(offset) | (static_cast<uint32_t>(segment) << 16));
}

}  // namespace

int16_t setup_read_cmd_string(uint8_t* cmd, int16_t step, int16_t bytes, uint32_t start_address,
                              int16_t db_flag) {
  cmd[0] = static_cast<uint8_t>(gv_read_cmd);
  const bool paged = gv_read_op == kExchangePagedRead;
  int16_t count = kBlock;
  if (step == 1) {
    const uint32_t p = start_address & 0xFFFFF;
    const auto segment = static_cast<uint16_t>((p / kBank) * kSegmentStep);
    const auto offset = static_cast<uint16_t>(p % kBank);
    store_address(cmd, offset, segment);
    count = (offset % kBlock) != 0 ? static_cast<int16_t>(kBlock - offset % kBlock) : bytes;
  } else {
    const uint32_t next = static_cast<uint32_t>(get16(cmd + 1)) + static_cast<uint16_t>(bytes);
    if (next >= kBank) {
      // The previous block reached the end of its 64 KB bank: the next bank, where the
      // paged set shows the following memory page through the same window.
      auto segment = static_cast<uint16_t>(get16(cmd + 3) + kSegmentStep);
      if (paged && (segment == 0 || (db_flag != 0 && segment >= 0x8000))) {
        ++gv_mem_page;
        segment = static_cast<uint16_t>(segment - 2 * kSegmentStep);
      }
      store_address(cmd, static_cast<uint16_t>(next - kBank), segment);
    } else {
      store_address(cmd, static_cast<uint16_t>(next), get16(cmd + 3));
    }
  }
  put16(cmd + 5, static_cast<uint16_t>(count));
  adjusted_bytes = count;
  if (paged) {
    cmd[7] = static_cast<uint8_t>(gv_mem_page & 0xFF);
    cmd[8] = 0;
    cmd[9] = 0;
  }
  return count;
}

int16_t basic_set_refusal(int32_t start, int32_t size) {
  constexpr int64_t kMostBytes = 0x80000;
  constexpr int64_t kFlashStart = 0x80000;
  constexpr int64_t kMemoryEnd = 0x100000;
  const int64_t end = static_cast<int64_t>(start) + size;  // one past the last byte
  if (start < 0 || size < 0 || size > kMostBytes || end > kMemoryEnd) return texts::kTextTooLarge;
  if (gv_version_unanswered != 0 && start < kFlashStart && end > kFlashStart)
    return texts::kTextNoVersionPast7FFFF;
  return 0;
}

void use_command_set(bool paged) {
  gv_read_cmd = paged ? 5 : 1;
  gv_write_cmd = paged ? 6 : 2;
  gv_read_op = paged ? kExchangePagedRead : kExchangeRead;
  gv_write_op = paged ? kExchangePagedWrite : kExchangeWrite;
}

bool paged_set_in_use() {
  return gv_read_op == kExchangePagedRead;
}
