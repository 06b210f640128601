// Flash pages of a large program image: remember what went to the start of page 1, and at
// the start of page 3 find out whether the terminal has memory there at all.
#include "engine/flash_pages.h"

#include <cstring>

#include "line/framing.h"
#include "line/line.h"
#include "line/transfer_observer.h"
#include "state/program_state.h"
#include "state/text_numbers.h"

using namespace texts;

namespace {

constexpr int kProbeBytes = FlashPages::kProbeBytes;
constexpr int kProbeAttempts = 3;
constexpr int16_t kFirstReadBackVersion = 304;

// Paged read of 64 bytes at E000:0000, page 3.
constexpr uint8_t kPage3Read[10] = {0x05, 0x00, 0x00, 0x00, 0xE0, 0x40, 0x00, 0x03, 0x00, 0x00};

}  // namespace

// What a terminal without memory of its own at page 3 shows there.
bool FlashPages::page3_is_missing(const uint8_t* probe) const {
  if (std::memcmp(probe, page_1_data_.data(), kProbeBytes) == 0) return true;
  for (int i = 0; i < kProbeBytes; ++i) {
    if (probe[i] != i) return false;
  }
  return true;
}

// The reply decides whether page 3 is written over, and a damaged one may keep its checksum
// (the same bit flipped in two bytes): it is taken only when two replies agree, each with the
// line quiet after it (a stray byte may be the real checksum of a reply a noise byte
// misframed). A clean line pays one more 64-byte read.
int16_t FlashPages::test_page3(int32_t start_time, Outcome* failure) const {
  constexpr int kRepliesHeld = 5;  // the first, and one more for each disagreement allowed
  uint8_t earlier[kRepliesHeld][kProbeBytes];
  int held = 0;
  FailureCount disagreements;
  for (int failed = 0;;) {
    LinkResult r = pms_comms_tx(nullptr, 0, kPage3Read, sizeof kPage3Read, start_time, 6);
    if (r != LinkResult::kStopped) {
      uint8_t probe[kProbeBytes];
      int16_t expected = kProbeBytes;
      r = pms_comms_rx(probe, &expected, sizeof kPage3Read, start_time);
      if (r == LinkResult::kAccepted && !line_quiet_after_reply()) r = LinkResult::kRejected;
      if (r == LinkResult::kAccepted) {
        bool agrees = false;
        for (int i = 0; i < held && !agrees; ++i)
          agrees = std::memcmp(earlier[i], probe, kProbeBytes) == 0;
        if (agrees) {
          if (page3_is_missing(probe)) {
            FrontEnd::current().message(kTextNoPage3, {});
            *failure = Outcome::refused(kTextNoPage3);
            return 2;
          }
          return 1;  // erased, or other data that is written over
        }
        if (held > 0) {
          FrontEnd::current().retried(Retry::kDisagreed);
          if (disagreements.give_up()) {
            *failure = Outcome::failed(kTextRejected, FailReason::kRejected);
            return 0;
          }
        }
        if (held < kRepliesHeld) std::memcpy(earlier[held++], probe, kProbeBytes);
        continue;
      }
    }
    if (++failed < kProbeAttempts && !Line::in_force().hung_up()) continue;
    *failure = r == LinkResult::kStopped
                   ? Outcome::stopped()
                   : link_outcome(r == LinkResult::kTimeout ? kTextTimeout : kTextRejected);
    return 0;
  }
}

int16_t FlashPages::check(const uint8_t* block_address, int32_t start_time,
                          const uint8_t* block_data, Outcome* failure) {
  const unsigned offset = block_address[0] | (block_address[1] << 8);
  const unsigned segment = block_address[2] | (block_address[3] << 8);
  const bool at_window_start = offset == 0 && segment == 0xE000;
  const int16_t page = gv_mem_page;

  if (at_window_start && page == 1) {
    std::memcpy(page_1_data_.data(), block_data, kProbeBytes);
    return 1;
  }
  if (at_window_start && last_page_written_ == 2 && page == 3) {
    if (gv_real_bios_version < kFirstReadBackVersion) {
      FrontEnd::current().message(kTextVersionStopsAtPage3, {});
      *failure = Outcome::refused(kTextVersionStopsAtPage3);
      return 2;
    }
    last_page_written_ = 3;
    return test_page3(start_time, failure);
  }
  last_page_written_ = page;
  return 1;
}
