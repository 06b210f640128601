// Reading written blocks back: each block is read with the read command of the set in use
// and compared with its bytes in the image. The write's own check writes a block that
// differs again; the operator's verify only reports it.
#include "engine/read_back.h"

#include <cstring>

#include "line/framing.h"
#include "state/exchange_modes.h"
#include "state/program_state.h"

using namespace texts;

namespace {

constexpr int kBlockBytes = 512;

// The image's bytes of one block; null when the image does not hold them.
const uint8_t* image_bytes(ImageData image, const WrittenBlock& b) {
  if (b.count <= 0 || b.count > kBlockBytes || b.image_offset < 0 ||
      b.image_offset > image.size - b.count)
    return nullptr;
  return image.bytes + b.image_offset;
}

// The memory request header of the write's command set: the paged one carries the page.
int16_t request_header_length() {
  return gv_write_op == kExchangePagedWrite ? 10 : 7;
}

// One read of a block, tried again after a time-out or a rejection up to the fourth of a
// kind: complete with the block's bytes in `got`.
Outcome read_block(const WrittenBlock& b, uint8_t* got, int32_t start_seconds) {
  FailureCount timeouts;
  FailureCount naks;
  TransferObserver& observer = FrontEnd::current();
  for (;;) {
    const LinkResult r = read_written_block(b, got, start_seconds);
    if (r == LinkResult::kAccepted) return Outcome::complete();
    if (r == LinkResult::kStopped) return Outcome::stopped();
    if (r == LinkResult::kTimeout) {
      observer.retried(Retry::kTimeout);
      if (timeouts.give_up()) return link_outcome(kTextTimeout);
      continue;
    }
    observer.retried(Retry::kNak);
    if (naks.give_up()) return Outcome::failed(kTextRejected, FailReason::kRejected);
  }
}

// Complete when the block holds the image's bytes (written again where it did not).
Outcome read_back_block(const WrittenBlock& b, const uint8_t* want, int32_t start_seconds) {
  const int16_t cmd_len = request_header_length();
  uint8_t write_cmd[kWrittenHeaderMax];
  std::memcpy(write_cmd, b.header, sizeof write_cmd);
  write_cmd[0] = static_cast<uint8_t>(gv_write_cmd);
  uint8_t got[kBlockBytes + 16];
  FailureCount differences;  // the fourth ends the read-back
  for (;;) {
    if (Outcome o = read_block(b, got, start_seconds); !o.ok()) return o;
    if (std::memcmp(got, want, static_cast<std::size_t>(b.count)) == 0) return Outcome::complete();
    if (differences.give_up()) return Outcome::failed(kTextRejected, FailReason::kRejected);
    const LinkResult w =
        pms_comms_tx(want, b.count, write_cmd, cmd_len, start_seconds, gv_write_op);
    if (w == LinkResult::kStopped) return Outcome::stopped();
    if (w == LinkResult::kTimeout) return link_outcome(kTextTimeout);
    if (w != LinkResult::kAccepted) return Outcome::failed(kTextRejected, FailReason::kRejected);
    // A late answer to the write must not be read as the start of the next reply.
    if (write_in_doubt()) settle_line(kLateAnswerWindowMs);
  }
}

// Whether the block differs from the image's bytes. A read that shows them proves the block
// holds them; one that does not may be a reply damaged with its checksum kept, so the block
// is read again until two reads agree on how it differs, the disagreements counted against
// the usual limit. A block that holds the image costs no more than its one read.
Outcome block_differs(const WrittenBlock& b, const uint8_t* want, int32_t start_seconds,
                      bool* differs) {
  constexpr int kReadsHeld = 5;  // the first, and one more for each disagreement allowed
  uint8_t reads[kReadsHeld][kBlockBytes + 16];
  const auto n = static_cast<std::size_t>(b.count);
  FailureCount disagreements;
  for (int held = 0;; ++held) {
    uint8_t* got = reads[held];
    if (Outcome o = read_block(b, got, start_seconds); !o.ok()) return o;
    if (std::memcmp(got, want, n) == 0) {
      *differs = false;
      return Outcome::complete();
    }
    for (int i = 0; i < held; ++i) {
      if (std::memcmp(reads[i], got, n) == 0) {
        *differs = true;
        return Outcome::complete();
      }
    }
    if (held > 0) {
      FrontEnd::current().retried(Retry::kDisagreed);
      if (disagreements.give_up() || held + 1 == kReadsHeld)
        return Outcome::failed(kTextRejected, FailReason::kRejected);
    }
  }
}

Outcome short_image() {
  return Outcome::failed(kTextShortImage, FailReason::kImage);
}

}  // namespace

LinkResult read_written_block(const WrittenBlock& b, uint8_t* got, int32_t start_seconds) {
  const int16_t cmd_len = request_header_length();
  uint8_t read_cmd[kWrittenHeaderMax];
  std::memcpy(read_cmd, b.header, sizeof read_cmd);
  read_cmd[0] = static_cast<uint8_t>(gv_read_cmd);
  const LinkResult sent = pms_comms_tx(nullptr, 0, read_cmd, cmd_len, start_seconds, gv_read_op);
  if (sent == LinkResult::kStopped) return sent;
  // A request that could not be queued never went out: nothing is owed for it.
  if (sent == LinkResult::kNotQueued) return LinkResult::kRejected;
  int16_t expected = b.count;
  return pms_comms_rx(got, &expected, cmd_len, start_seconds);
}

Outcome read_back_blocks(const WrittenBlock* blocks, int n, ImageData image,
                         int32_t start_seconds) {
  for (int i = 0; i < n; ++i) {
    const uint8_t* want = image_bytes(image, blocks[i]);
    if (want == nullptr) return short_image();
    if (Outcome o = read_back_block(blocks[i], want, start_seconds); !o.ok()) return o;
  }
  return Outcome::complete();
}

Outcome verify_written_blocks(const WrittenBlock* blocks, int n, ImageData image,
                              int32_t start_seconds, TransferObserver& observer,
                              VerifyResult* result) {
  const FrontEnd front_end(observer);
  observer.status(TransferStatus::kVerifying);
  VerifyResult found;
  for (int i = 0; i < n; ++i) {
    const WrittenBlock& b = blocks[i];
    const uint8_t* want = image_bytes(image, b);
    if (want == nullptr) return short_image();
    observer.tick(start_seconds);
    bool differs = false;
    if (Outcome o = block_differs(b, want, start_seconds, &differs); !o.ok()) return o;
    if (differs && found.differing++ == 0) found.first_offset = b.image_offset;
    observer.progress(i + 1, n);
  }
  observer.tick(start_seconds);
  if (result != nullptr) *result = found;
  if (found.differing == 0) return Outcome::complete();
  return Outcome::failed(kTextBlocksDiffer, FailReason::kDiffer);
}
