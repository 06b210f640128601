// Upload: a range of the terminal's memory, block by block, into "temppos.xxx" behind a
// 256-byte placeholder for the image header.
#include "transfer/zarnxfer_upload.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "console/attributes.h"
#include "console/misc.h"
#include "console/screen_numbers.h"
#include "console/scrhndlr.h"
#include "console/text_numbers.h"
#include "console/xferfunc_screen.h"
#include "console/xferutil.h"
#include "console/zarnxu_frame.h"
#include "operations/posfile.h"
#include "platform/dosfs.h"
#include "platform/host.h"
#include "serial/xfercmd.h"
#include "serial/xfercomm.h"
#include "serial/xferfunc_uart.h"
#include "state/exchange_modes.h"
#include "state/program_state.h"
#include "transfer/xugraph.h"
#include "transfer/zarnxfer.h"
#include "transfer/zarnxfer_timing.h"

using namespace texts;

namespace {

constexpr int64_t kSpareDiskBytes = 1280;
constexpr int kBlockBytes = 512;
constexpr int kMaxBlocksHeld = 62;  // write the buffer once more than this are held

constexpr int kMaxReads = 5;  // a block's reads when each disagreement counts as a failure

// True from the creation of the temporary file until the read has every byte in it: a read
// that fails, is stopped or is ended by a signal leaves no half-read file behind.
bool g_read_unfinished = false;

void remove_unfinished_read() {
  if (g_read_unfinished) platform::dos::remove(temp_file_buf);
  g_read_unfinished = false;
}

// The file stays open from its creation to every way out; unless the read finished, it is
// removed on the way out.
class TempFile : public platform::dos::FileGuard {
 public:
  explicit TempFile(int handle) : FileGuard(handle) {
    g_read_unfinished = true;
    platform::add_exit_hook(remove_unfinished_read);
  }
  ~TempFile() {
    close();
    remove_unfinished_read();
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // All `n` bytes written, or false (a short write on a full disk is a failure).
  bool write_all(const void* buf, std::size_t n) {
    return platform::dos::write(handle(), buf, n) == static_cast<long>(n);
  }
  void finished() { g_read_unfinished = false; }
};

// A verified read: a block is taken when one reply agrees with an earlier reply for it.
class BlockReads {
 public:
  enum Verdict { kAgrees, kFirst, kDisagrees };
  // Whether `got` agrees with an earlier read of the block; if not it is kept for the next.
  Verdict take(const uint8_t* got, std::size_t n) {
    for (int i = 0; i < held_; ++i)
      if (std::memcmp(copies_[i], got, n) == 0) return kAgrees;
    const Verdict v = held_ == 0 ? kFirst : kDisagrees;
    if (v == kDisagrees) ++disagreements;
    if (held_ < kMaxReads) std::memcpy(copies_[held_++], got, n);
    return v;
  }
  bool first() const { return held_ == 0; }
  void next_block() { held_ = 0; }
  int disagreements = 0;  // reads that differed from every earlier read of their block

 private:
  uint8_t copies_[kMaxReads][kBlockBytes];
  int held_ = 0;
};

// How a verified read went: how many reads disagreed and how long it took, on the message
// line until the operator goes on.
void report_verified_read(int disagreements, int32_t start_seconds) {
  int32_t elapsed = static_cast<int32_t>(static_cast<uint32_t>(platform::now_seconds()) -
                                         static_cast<uint32_t>(start_seconds));
  if (elapsed < 0) elapsed = 0;
  char line[81];
  std::snprintf(line, sizeof line, "%s %d, %02d:%02d", text(kTextReadTwiceReport), disagreements,
                static_cast<int>(elapsed / 60), static_cast<int>(elapsed % 60));
  dxprint(line, 24, 2, kAttrNormal);
}

}  // namespace

int32_t get_memory_size() {
  return size_text_kb(transfer_size) * 1024;
}

void show_read_twice_mark() {
  dxprint(text(kTextReadTwiceOn), 14, 57, kAttrNormal);
}

uint32_t get_free_disk_space(int16_t drive_number) {
  return platform::dos::free_space(drive_number);
}

int16_t input_file_from_app(bool read_twice) {
  operation = gv_read_op;
  new_address = 0;
  cursor_off();

  const int32_t size = get_memory_size();
  const int32_t start_adr = address_text_value(transfer_start_adr);
  // The terminal's figures leave no database (its RAM ends at or below the database start):
  // a range of that size would read a few stray bytes and call it an image.
  if (size <= 0) {
    error(2, kTextNoDatabase);
    return 0;
  }
  if (operation != kExchangePagedRead) {
    if (const int16_t refusal = basic_set_refusal(start_adr, size); refusal != 0) {
      error(2, refusal);
      return 0;
    }
  }

  const char drive_letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0])));
  const int64_t needed = static_cast<int64_t>(size) + kSpareDiskBytes;
  if (!platform::dos::drive_valid(drive_letter - 'A')) {
    error(2, kTextNoSuchDrive);
    return 0;
  }
  const int64_t free_bytes = get_free_disk_space(static_cast<int16_t>(drive_letter - 64));
  if (free_bytes < needed) {
    error(2, kTextNoSpace);
    return 0;
  }

  char cut_directory[sizeof directory];
  strip_directory_field(directory, cut_directory);
  if (!dos_file_path(temp_file_buf, sizeof temp_file_buf, drive_letter, cut_directory,
                     "temppos.xxx")) {
    error(2, kTextCannotCreate);
    return 0;
  }
  // A fresh file: whatever stood under the name goes (a link, not what it points to), and the
  // creation fails rather than write through a link put there in between.
  platform::dos::remove(temp_file_buf);
  const int handle = platform::dos::create_new(temp_file_buf);
  if (handle < 0) {
    file_error(kTextCannotCreate, temp_file_buf);
    return 0;
  }
  TempFile file(handle);

  uint8_t placeholder[kPosHeaderLen];
  std::memset(placeholder, ' ', sizeof placeholder);
  if (!file.write_all(placeholder, sizeof placeholder)) {
    file_error(kTextWriteFailed, temp_file_buf);
    file.close();
    return 0;
  }

  if (check_com_port(com_port) == 0) return 0;
  const int32_t start_seconds = read_start_time();
  comms_var_init();

  const int16_t db_read = start_adr / 16 < 0x8000 ? 1 : 0;

  gv_mem_page = 0;
  draw_screen(kScreenReading, 0);
  if (read_twice) show_read_twice_mark();
  const int16_t blocks_to_do = static_cast<int16_t>(size / kBlockBytes);
  int16_t blocks_done = 0;
  draw_scale(transfer_size);
  blocks_xfered = 0;

  std::size_t held_bytes = 0;
  int held_blocks = 0;
  bool flush_due = false;  // the buffer is full: written once the next request is out
  // The block accepted last is kept only once no byte that answers nothing has come after
  // its reply: such a byte may be the real checksum of a reply that a byte inserted on the
  // line misframed. Until then its request is kept to ask for it again.
  struct Unconfirmed {
    bool held = false;
    uint8_t cmd[12];
    int16_t count;
    int16_t page;
    std::size_t at;  // where its bytes lie in the buffer
  } last;
  // Writes what is held, all but the block not yet confirmed, which moves to the front.
  auto write_held = [&] {
    const std::size_t keep = last.held ? held_bytes - last.at : 0;
    if (!file.write_all(write_buffer, held_bytes - keep)) {
      file.close();
      show_failed_status();
      file_error(kTextWriteFailed, temp_file_buf);
      return false;
    }
    if (keep > 0) std::memmove(write_buffer, write_buffer + last.at, keep);
    held_bytes = keep;
    held_blocks = keep > 0 ? 1 : 0;
    last.at = 0;
    return true;
  };
  int16_t step = 1;
  const int16_t cmd_len = gv_read_op == kExchangePagedRead ? 10 : 7;
  dxprint(text(kTextRunning), 11, 19, kAttrNormal);

  uint8_t cmd[12] = {};
  uint8_t reply[kBlockBytes + 16];
  int32_t bytes_left = size;
  int16_t count = 0;
  int16_t previous_count = kBlockBytes;
  FailureCount timeouts;
  FailureCount naks;
  BlockReads reads;
  FailureCount disagreements;
  // The block not yet confirmed is forgotten and its request made the next one again.
  auto roll_back = [&] {
    held_bytes = last.at;
    --held_blocks;
    --blocks_done;
    bytes_left += last.count;
    update_graph(blocks_to_do, blocks_done);
    std::memcpy(cmd, last.cmd, sizeof cmd);
    count = last.count;
    previous_count = last.count;
    gv_mem_page = last.page;
    last.held = false;
    reads.next_block();  // its reads start again
    if (naks.give_up()) {
      file.close();
      show_transfer_failed(kTextRejected);
      return false;
    }
    return true;
  };

  while (bytes_left > 0) {
    if (timeouts.none() && naks.none() && reads.first()) {
      const int16_t block_count =
          setup_read_cmd_string(cmd, step, previous_count, transfer_start_adr, db_read);
      count = static_cast<int16_t>(std::min<int32_t>(block_count, bytes_left));
      cmd[5] = static_cast<uint8_t>(count & 0xFF);
      cmd[6] = static_cast<uint8_t>((count >> 8) & 0xFF);
      previous_count = count;
    }

    if (pms_comms_tx(nullptr, 0, cmd, cmd_len, start_seconds, gv_read_op) == kLinkStopped) {
      show_transfer_stopped();
      return 0;
    }
    // The blocks held go to the disk while the terminal works on its answer.
    if (flush_due) {
      flush_due = false;
      if (!write_held()) return 0;
    }

    int16_t expected = count;
    const int16_t r = pms_comms_rx(reply, &expected, cmd_len, start_seconds);
    BlockReads::Verdict verdict = BlockReads::kAgrees;
    // A stray byte between the last reply and this one: that block is asked for again (this
    // reply, if taken, with it), counted as a rejection.
    const bool doubtful = last.held && previous_reply_doubtful();
    if (!doubtful) last.held = false;
    if (doubtful) {
      if (!roll_back()) return 0;
    } else if (r == kLinkTimeout) {
      // A line that hung up will not answer a request sent again.
      if (timeouts.give_up() || serial::com_hung_up()) {
        file.close();
        show_failed_status();
        link_failed(kTextTimeout);
        return 0;
      }
    } else if (r == kLinkStopped) {
      show_transfer_stopped();
      return 0;
    } else if (r == kLinkAccepted && read_twice &&
               (verdict = reads.take(reply, static_cast<std::size_t>(count))) !=
                   BlockReads::kAgrees) {
      // Read again: a read that agrees with one before it proves the block.
      timeouts.reset();
      naks.reset();
      if (verdict == BlockReads::kDisagrees && disagreements.give_up()) {
        file.close();
        show_transfer_failed(kTextRejected);
        return 0;
      }
    } else if (r == kLinkAccepted) {
      timeouts.reset();
      naks.reset();
      reads.next_block();
      disagreements.reset();
      last.held = true;
      std::memcpy(last.cmd, cmd, sizeof last.cmd);
      last.count = count;
      last.page = gv_mem_page;
      last.at = held_bytes;
      std::memcpy(write_buffer + held_bytes, reply, static_cast<std::size_t>(count));
      held_bytes += static_cast<std::size_t>(count);
      ++held_blocks;
      ++blocks_done;
      update_graph(blocks_to_do, blocks_done);
      bytes_left -= count;
    } else {  // rejected or damaged
      if (naks.give_up()) {
        file.close();
        show_transfer_failed(kTextRejected);
        return 0;
      }
    }

    // No reply follows the last one: the line is watched a moment after it instead.
    if (bytes_left == 0 && last.held && !line_quiet_after_reply()) {
      if (!roll_back()) return 0;
    } else if (bytes_left == 0) {
      update_graph(blocks_to_do, blocks_to_do);
      last.held = false;
      if (!write_held()) return 0;
    } else if (held_blocks > kMaxBlocksHeld) {
      flush_due = true;
    }
    step = 2;
  }

  // A close that fails may have lost what the disk had not taken yet.
  if (!file.close()) {
    show_failed_status();
    file_error(kTextWriteFailed, temp_file_buf);
    return 0;
  }
  file.finished();
  if (read_twice) report_verified_read(reads.disagreements, start_seconds);
  signal_xfer_end();
  if (read_twice) clear_line(24);
  return 1;
}
