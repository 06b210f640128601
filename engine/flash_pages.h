// The flash pages a download writes into.
#pragma once

#include <array>
#include <cstdint>

#include "line/outcome.h"

// One write's way through the flash pages: the page it wrote last, and what it wrote to the
// start of page 1, which page 3 shows again on a terminal with no memory of its own there.
class FlashPages {
 public:
  // Before each block, in order: 1 write the block, 2 no memory left (end as completed, the
  // reason given to the front end in force as a message and left in `failure` as a refusal
  // of what follows), 0 abandon (`failure` says why).
  int16_t check(const uint8_t* block_address, int32_t start_time, const uint8_t* block_data,
                Outcome* failure);
  // Memory page of the last block that passed the check; 0 before the first.
  int16_t last_page_written() const { return last_page_written_; }

  static constexpr int kProbeBytes = 64;

 private:
  bool page3_is_missing(const uint8_t* probe) const;
  int16_t test_page3(int32_t start_time, Outcome* failure) const;

  int16_t last_page_written_ = 0;
  std::array<uint8_t, kProbeBytes> page_1_data_{};
};
