// Reading written blocks back: each block is read with the read command of the set in use
// and compared with its bytes in the image file. The write's own check writes a block that
// differs again; the operator's verify only reports it.
#include "transfer/zarnxfer_verify.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "console/attributes.h"
#include "console/beep.h"
#include "console/keys.h"
#include "console/misc.h"
#include "console/text_numbers.h"
#include "console/xferfunc_screen.h"
#include "console/zarnxu_frame.h"
#include "platform/dosfs.h"
#include "serial/xfercomm.h"
#include "state/exchange_modes.h"
#include "state/program_state.h"
#include "transfer/xugraph.h"
#include "transfer/zarnxfer.h"
#include "transfer/zarnxfer_timing.h"

using namespace texts;

namespace {

constexpr int kBlockBytes = 512;
constexpr int kMessageRow = 24;
constexpr int kPromptRow = 6;

// The image's bytes of one block; false when the file does not give them.
bool image_bytes(int handle, const WrittenBlock& b, uint8_t* out) {
  return platform::dos::seek(handle, b.file_offset, 0) == b.file_offset &&
         platform::dos::read_fully(handle, out, static_cast<std::size_t>(b.count)) == b.count;
}

// The memory request header of the write's command set: the paged one carries the page.
int16_t request_header_length() {
  return gv_write_op == kExchangePagedWrite ? 10 : 7;
}

// One read of a block, tried again after a time-out or a rejection up to the fourth of a
// kind: true with the block's bytes in `got`; false failed or stopped, the message shown.
bool read_block(const WrittenBlock& b, uint8_t* got, int32_t start_seconds) {
  FailureCount timeouts;
  FailureCount naks;
  for (;;) {
    const int16_t r = read_written_block(b, got, start_seconds);
    if (r == kLinkAccepted) return true;
    if (r == kLinkStopped) {
      show_transfer_stopped();
      return false;
    }
    if (r == kLinkTimeout) {
      if (timeouts.give_up()) {
        show_exchange_failed(kTextTimeout);
        return false;
      }
      continue;
    }
    if (naks.give_up()) {
      show_exchange_failed(kTextRejected);
      return false;
    }
  }
}

// 1 the block holds the image's bytes (written again where it did not), 0 failed or stopped
// with the message shown.
int16_t read_back_block(const WrittenBlock& b, const uint8_t* want, int32_t start_seconds) {
  const int16_t cmd_len = request_header_length();
  uint8_t write_cmd[kWrittenHeaderMax];
  std::memcpy(write_cmd, b.header, sizeof write_cmd);
  write_cmd[0] = static_cast<uint8_t>(gv_write_cmd);
  uint8_t got[kBlockBytes + 16];
  FailureCount differences;  // the fourth ends the read-back
  for (;;) {
    if (!read_block(b, got, start_seconds)) return 0;
    if (std::memcmp(got, want, static_cast<std::size_t>(b.count)) == 0) return 1;
    if (differences.give_up()) {
      show_exchange_failed(kTextRejected);
      return 0;
    }
    const int16_t w = pms_comms_tx(want, b.count, write_cmd, cmd_len, start_seconds, gv_write_op);
    if (w == kLinkStopped) {
      show_transfer_stopped();
      return 0;
    }
    if (w == kLinkTimeout) {
      show_exchange_failed(kTextTimeout);
      return 0;
    }
    if (w != kLinkAccepted) {
      show_exchange_failed(kTextRejected);
      return 0;
    }
    // A late answer to the write must not be read as the start of the next reply.
    if (write_in_doubt()) settle_line(kLateAnswerWindowMs);
  }
}

// The verify's end on the message row, kept until F8.
void show_verify_end(const char* line, int attribute) {
  clear_line(kMessageRow);
  clear_window(5, 1, 6, 80);
  dxprint(text(kTextContinuePrompt), kPromptRow, 2, kAttrNormal);
  dxprint(line, kMessageRow, 2, attribute);
  beep(1, 1);
  wait_for_continue();
  clear_line(kMessageRow);
  clear_line(kPromptRow);
}

// A pause during the verify shows its word again; any later transfer shows its own.
class VerifyingWord {
 public:
  VerifyingWord() { show_running_word(kTextVerifying); }
  ~VerifyingWord() { forget_running_word(); }
  VerifyingWord(const VerifyingWord&) = delete;
  VerifyingWord& operator=(const VerifyingWord&) = delete;
};

}  // namespace

int16_t read_written_block(const WrittenBlock& b, uint8_t* got, int32_t start_seconds) {
  const int16_t cmd_len = request_header_length();
  uint8_t read_cmd[kWrittenHeaderMax];
  std::memcpy(read_cmd, b.header, sizeof read_cmd);
  read_cmd[0] = static_cast<uint8_t>(gv_read_cmd);
  const int16_t sent = pms_comms_tx(nullptr, 0, read_cmd, cmd_len, start_seconds, gv_read_op);
  if (sent == kLinkStopped || sent < 0) return sent == kLinkStopped ? kLinkStopped : kLinkRejected;
  int16_t expected = b.count;
  return pms_comms_rx(got, &expected, cmd_len, start_seconds);
}

int16_t read_back_blocks(const WrittenBlock* blocks, int n, int image_handle,
                         int32_t start_seconds) {
  uint8_t want[kBlockBytes];
  for (int i = 0; i < n; ++i) {
    const WrittenBlock& b = blocks[i];
    if (b.count <= 0 || b.count > kBlockBytes || !image_bytes(image_handle, b, want)) {
      show_exchange_failed(kTextShortImage);
      return 0;
    }
    if (read_back_block(b, want, start_seconds) == 0) return 0;
  }
  return 1;
}

int16_t verify_written_blocks(const WrittenBlock* blocks, int n, int image_handle,
                              int32_t first_address, int32_t first_offset) {
  clear_line(kMessageRow);
  clear_line(kPromptRow);
  // The graph rises from nothing again, whatever the write left of it.
  last_graph_status = 0;
  draw_scale(scale_size);
  const int32_t start_seconds = read_start_time();
  VerifyingWord word;
  uint8_t want[kBlockBytes];
  uint8_t got[kBlockBytes + 16];
  int differing = 0;
  int32_t first_differing = 0;
  for (int i = 0; i < n; ++i) {
    const WrittenBlock& b = blocks[i];
    if (b.count <= 0 || b.count > kBlockBytes || !image_bytes(image_handle, b, want)) {
      show_exchange_failed(kTextShortImage);
      return 0;
    }
    time_elapsed(start_seconds);
    if (!read_block(b, got, start_seconds)) return 0;
    if (std::memcmp(got, want, static_cast<std::size_t>(b.count)) != 0 && differing++ == 0)
      first_differing = first_address + (b.file_offset - first_offset);
    update_graph(static_cast<int16_t>(n), static_cast<int16_t>(i + 1));
  }
  time_elapsed(start_seconds);
  if (differing == 0) {
    show_xfer_complete();
    show_verify_end(text(kTextVerified), kAttrNormal);
    return 1;
  }
  show_failed_status();
  char line[80];
  std::snprintf(line, sizeof line, "%s %d, %s %05" PRIX32 "H", text(kTextBlocksDiffer), differing,
                text(kTextFirstDiffering), static_cast<uint32_t>(first_differing));
  show_verify_end(line, kAttrReverse);
  return 2;
}
