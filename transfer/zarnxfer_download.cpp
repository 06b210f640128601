// Download: an image file, checked against the terminal and confirmed by the operator, sent
// into the terminal's memory as write commands of at most 512 bytes.
#include "transfer/zarnxfer_download.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/attributes.h"
#include "console/misc.h"
#include "console/screen_numbers.h"
#include "console/scrhndlr.h"
#include "console/text_numbers.h"
#include "console/xferfunc_screen.h"
#include "console/zarnxu_frame.h"
#include "operations/posfile.h"
#include "platform/dosfs.h"
#include "serial/xfercmd.h"
#include "serial/xfercomm.h"
#include "state/exchange_modes.h"
#include "state/program_state.h"
#include "transfer/xugraph.h"
#include "transfer/zarnxfer.h"
#include "transfer/zarnxfer_flash.h"
#include "transfer/zarnxfer_questions.h"
#include "transfer/zarnxfer_timing.h"
#include "transfer/zarnxfer_verify.h"

using namespace texts;

namespace {

constexpr int kBlockBytes = 512;
constexpr int32_t kChunkBytes = 0x7E00;  // 63 blocks, as the upload wrote them

// One block on its way, with room to spare behind it for the flash check's 64-byte look.
uint8_t xmit_buf[612];
// Byte count of the block sent last: the next block's address follows from it, across
// chunks too.
int16_t previous_count = kBlockBytes;

// Blocks whose acknowledgement may have belonged to an earlier frame. A write in doubt first
// waits for the answers its transmissions still owe; when they come, alike, and nothing
// else, the doubt ends there. Otherwise, from then on, each
// block is read back as soon as it is acknowledged and the settle window has passed: a read
// reply names its block, so one that answers at once on a quiet line shows that no late
// answer is still on its way, and the doubt ends there. A block whose read-back did not show
// the image's bytes is kept and read back (and written again where it differs) when the
// write has ended. Room for every block of the largest image.
constexpr int kMaxBlocksInDoubt = 2 * 2048 + 2;
WrittenBlock in_doubt[kMaxBlocksInDoubt];
int blocks_in_doubt = 0;
bool doubting = false;     // the blocks now being written are in doubt
int32_t image_offset = 0;  // where the next block's bytes lie in the image file
// Every block written so far, for the operator's verify.
WrittenBlock written[kMaxBlocksInDoubt];
int blocks_written = 0;

enum class Noted { kGoOn, kStopped, kNoRoom };

Noted note_block_written(const uint8_t* cmd, const uint8_t* data, int16_t count,
                         int32_t start_seconds) {
  if (!write_in_doubt() && !doubting) return Noted::kGoOn;
  const bool was_doubting = doubting;
  const bool quiet = settle_line(kLateAnswerWindowMs);
  // The answers still due for this block came, alike, and nothing else: its ACK was its own.
  if (quiet && !was_doubting && !write_in_doubt()) return Noted::kGoOn;
  doubting = true;
  WrittenBlock b{};
  std::memcpy(b.header, cmd, sizeof b.header);
  b.file_offset = image_offset;
  b.count = count;
  uint8_t got[kBlockBytes];
  const int16_t r = read_written_block(b, got, start_seconds);
  if (r == kLinkStopped) return Noted::kStopped;
  const bool same =
      r == kLinkAccepted && std::memcmp(got, data, static_cast<std::size_t>(count)) == 0;
  if (r == kLinkAccepted && quiet) doubting = false;
  if (same) return Noted::kGoOn;
  if (blocks_in_doubt == kMaxBlocksInDoubt) return Noted::kNoRoom;
  in_doubt[blocks_in_doubt++] = b;
  return Noted::kGoOn;
}

// Puts transfer_start_adr back and closes the image on every way out of a download.
class DownloadScope {
 public:
  DownloadScope() { std::memcpy(saved_, transfer_start_adr, sizeof saved_); }
  ~DownloadScope() { std::memcpy(transfer_start_adr, saved_, sizeof saved_); }
  DownloadScope(const DownloadScope&) = delete;
  DownloadScope& operator=(const DownloadScope&) = delete;
  void own(int handle) { file_.own(handle); }
  void close() { file_.close(); }

 private:
  char saved_[sizeof transfer_start_adr];
  platform::dos::FileGuard file_;
};

void copy_text(char* to, std::size_t to_size, const char* from) {
  std::snprintf(to, to_size, "%s", from != nullptr ? from : "");
}

// A download that ended with 0 after the transfer screen was up. Once a block has gone in,
// the terminal holds neither its old memory nor the image, and the operator must know.
int16_t failed_on_screen() {
  if (blocks_xfered > 0) error(2, kTextPartlyWritten);
  clear_window(25, 1, 25, kInfoLineEnd);
  return 0;
}

}  // namespace

namespace {
WriteProof g_last_proof = WriteProof::kNone;
}  // namespace

WriteProof last_write_proof() {
  return g_last_proof;
}

int16_t get_file_and_xfer(const char* file_to_xfer) {
  g_last_proof = WriteProof::kNone;
  int16_t confirmation = 0;
  operation = gv_write_op;
  cursor_off();
  blocks_xfered = 0;
  DownloadScope scope;

  if (check_com_port(com_port) == 0) return 0;
  comms_var_init();
  gv_no_rom_left = 0;
  last_page_written = 0;

  // The image is only ever read, so read-only media serve as well.
  char image_path[50];
  // A name from the file list comes with its extension as found on disk.
  const char* ext = std::strchr(file_to_xfer, '.') != nullptr ? "" : ".pos";
  const int n = std::snprintf(image_path, sizeof image_path, "%s%s%s", path, file_to_xfer, ext);
  const int handle = (n > 0 && n < static_cast<int>(sizeof image_path))
                         ? platform::dos::open(image_path, platform::dos::kRead)
                         : -1;
  if (handle < 0) {
    if (n > 0 && n < static_cast<int>(sizeof image_path))
      file_error(kTextCannotOpen, image_path);
    else
      error(2, kTextCannotOpen);
    return 0;
  }
  scope.own(handle);

  const long long file_length = platform::dos::seek(handle, 0, 2);
  if (file_length < 0 || platform::dos::seek(handle, 0, 0) != 0) {
    file_error(kTextNoLength, image_path);
    return 0;
  }
  uint8_t header_buffer[kPosHeaderLen];
  PosHeaderInfo header{};
  // A size that is no number (a header of 0xFF or NUL bytes) would be sent as 0 K and
  // called complete: such a file is not an image.
  if (read_pos_header(handle, header_buffer, &header) == 0 || !pos_size_valid(header.size)) {
    error(2, kTextBadHeader);
    return 0;
  }

  const char* file_size_text = file_size[window_ptr] != nullptr ? file_size[window_ptr] : "";
  const char* file_adr_text =
      file_start_adr[window_ptr] != nullptr ? file_start_adr[window_ptr] : "";
  if (address_text_value(file_adr_text) >= 0x80000) {
    // A flash image goes where it came from, whole.
    copy_text(scale_size, sizeof scale_size, file_size_text);
    copy_text(transfer_start_adr, sizeof transfer_start_adr, file_adr_text);
  } else {
    // A database image needs a database: the terminal's figures leave none (its RAM ends at
    // or below the database start), and the memory allocation change is the way round them.
    if (size_text_kb(transfer_size) <= 0) {
      clear_line(24);
      clear_window(5, 1, 6, 80);
      error(2, kTextNoDatabase);
      return -1;
    }
    if (size_text_kb(file_size_text) != size_text_kb(transfer_size)) {
      confirmation = process_override(0);
      if (confirmation == 0) return -1;
    } else {
      copy_text(scale_size, sizeof scale_size, transfer_size);
    }
    if (std::strcmp(file_adr_text, transfer_start_adr) != 0) {
      confirmation = process_override(1);
      if (confirmation == 0) return -1;
    }
  }

  const int32_t start_adr = address_text_value(transfer_start_adr);
  const int16_t db_write = start_adr / 16 < 0x8000 ? 1 : 0;
  gv_mem_page = 0;

  if (db_write == 1 && gv_tovik_test == 0 &&
      static_cast<int64_t>(size_text_kb(scale_size)) * 1024 + start_adr >
          static_cast<int64_t>(size_text_kb(memory_size)) * 1024) {
    clear_line(24);
    clear_window(5, 1, 6, 80);
    error(2, kTextBeyondMemory);
    return -1;
  }
  if (confirmation == 0 && process_confirmation(db_write) == 0) return -1;

  int32_t source_file_size = size_text_kb(scale_size) * 1024;
  const int16_t blocks_to_xfer = static_cast<int16_t>(source_file_size / kBlockBytes);
  if (operation != kExchangePagedWrite) {
    if (const int16_t refusal = basic_set_refusal(start_adr, source_file_size); refusal != 0) {
      error(2, refusal);
      return failed_on_screen();
    }
  }
  // The whole range must be in the file before its first block goes out: running short
  // half way would leave the terminal half written.
  if (file_length - header.header_len < source_file_size) {
    clear_line(24);
    clear_window(5, 1, 6, 80);
    error(2, kTextShortImage);
    return -1;
  }

  clear_window(11, 1, 12, 80);
  draw_scale(scale_size);
  draw_screen(kScreenWriting, 1);
  const int32_t start_seconds = read_start_time();
  int16_t step = 1;
  uint8_t cmd[12] = {};
  blocks_in_doubt = 0;
  blocks_written = 0;
  doubting = false;
  // The data follows the header, of whichever length the file has.
  image_offset = header.header_len;

  // The first chunk stops at a 512-byte boundary of the terminal's addresses, so every later
  // chunk is whole blocks that never straddle a 64 KB bank.
  long chunk_limit = kChunkBytes - (start_adr & 0x1FF);
  for (;;) {
    long chunk =
        platform::dos::read_fully(handle, write_buffer, static_cast<std::size_t>(chunk_limit));
    chunk_limit = kChunkBytes;
    if (chunk <= 0) {
      show_transfer_failed(kTextShortImage);
      return failed_on_screen();
    }
    source_file_size -= static_cast<int32_t>(chunk);
    if (source_file_size < 0) chunk += source_file_size;
    if (xmit_buffer(cmd, write_buffer, blocks_to_xfer, static_cast<int32_t>(chunk), start_seconds,
                    step, db_write) == 0) {
      return failed_on_screen();
    }
    if (gv_no_rom_left != 0) break;
    if (source_file_size <= 0) {
      update_graph(blocks_to_xfer, blocks_to_xfer);
      break;
    }
    step = 2;
  }

  // Complete only when every block is known to hold the image's bytes.
  if (blocks_in_doubt > 0 &&
      read_back_blocks(in_doubt, blocks_in_doubt, handle, start_seconds) == 0)
    return failed_on_screen();

  // What went in can be read back and compared on request (V on the end's prompt); a verify
  // that finds blocks that differ leaves the write unconfirmed.
  int16_t result = 1;
  if (signal_write_end(blocks_written > 0)) {
    const int16_t v =
        verify_written_blocks(written, blocks_written, handle, start_adr, header.header_len);
    g_last_proof = v == 1   ? WriteProof::kVerified
                   : v == 2 ? WriteProof::kDiffer
                            : WriteProof::kNotFinished;
    if (v == 2) result = 0;
  }
  scope.close();
  clear_window(25, 1, 25, kInfoLineEnd);
  return result;
}

int16_t xmit_buffer(uint8_t* cmd, const uint8_t* buffer, int16_t blocks_to_xfer, int32_t buffer_len,
                    int32_t start_seconds, int16_t step, int16_t db_write) {
  const int16_t cmd_len = gv_write_op == kExchangePagedWrite ? 10 : 7;
  clear_line(24);
  if (step == 1) {
    previous_count = kBlockBytes;
    dxprint(text(kTextRunning), 11, 19, kAttrNormal);
  }

  for (int32_t sent = 0; sent < buffer_len;) {
    int16_t count = setup_read_cmd_string(cmd, step, previous_count, transfer_start_adr, db_write);
    step = 2;
    // Each block carries exactly the bytes its count says, so the next one follows on.
    count = static_cast<int16_t>(std::min<int32_t>(count, buffer_len - sent));
    std::memcpy(xmit_buf, buffer + sent, static_cast<std::size_t>(count));

    const int16_t flash = check_768k_flash_roms(cmd + 1, start_seconds, xmit_buf);
    if (flash == 0) return 0;
    if (flash == 2) {
      gv_no_rom_left = 1;
      return 1;
    }

    cmd[0] = static_cast<uint8_t>(gv_write_cmd);
    sent += count;
    time_elapsed(start_seconds);
    cmd[5] = static_cast<uint8_t>(count & 0xFF);
    cmd[6] = static_cast<uint8_t>((count >> 8) & 0xFF);
    const int16_t r = pms_comms_tx(xmit_buf, count, cmd, cmd_len, start_seconds, gv_write_op);
    previous_count = count;

    if (r == kLinkTimeout) {
      show_exchange_failed(kTextTimeout);
      return 0;
    }
    if (r == kLinkStopped) {
      show_transfer_stopped();
      return 0;
    }
    // A frame that could not even be queued never reached the terminal: not a success.
    if (r == kLinkRejected || r < 0) {
      show_exchange_failed(kTextRejected);
      return 0;
    }
    const Noted noted = note_block_written(cmd, xmit_buf, count, start_seconds);
    if (noted == Noted::kStopped) {
      show_transfer_stopped();
      return 0;
    }
    if (noted == Noted::kNoRoom) {
      show_exchange_failed(kTextRejected);
      return 0;
    }
    if (blocks_written < kMaxBlocksInDoubt) {
      WrittenBlock& w = written[blocks_written++];
      std::memcpy(w.header, cmd, sizeof w.header);
      w.file_offset = image_offset;
      w.count = count;
    }
    image_offset += count;
    ++blocks_xfered;
    update_graph(blocks_to_xfer, blocks_xfered);
  }
  return 1;
}
