// Download: an image's data, checked against the terminal's figures, sent into the terminal's
// memory as write commands of at most 512 bytes.
#include "engine/write.h"

#include <algorithm>
#include <cstring>

#include "engine/flash_pages.h"
#include "line/framing.h"
#include "line/memory_commands.h"
#include "state/exchange_modes.h"
#include "state/figure_texts.h"
#include "state/program_state.h"

using namespace texts;

namespace {

constexpr int kBlockBytes = 512;
constexpr int32_t kChunkBytes = 0x7E00;  // 63 blocks, as the upload wrote them
// Room for every block of the largest image.
constexpr int kMaxBlocks = 2 * 2048 + 2;

}  // namespace

Outcome plan_download(const ImageFigures& image, TransferObserver& observer,
                      WriteRequest* request) {
  bool answered = false;  // a question answered stands for the confirmation
  if (image.start >= 0x80000) {
    // A flash image goes where it came from, whole.
    scale_size = image.kb;
    transfer_start_adr = image.start;
  } else {
    // A database image needs a database: the terminal's figures leave none (its RAM ends at
    // or below the database start, or the start lies where no request reaches), and the
    // memory allocation change is the way round them.
    if (kb_of(transfer_size) <= 0 || address_of(transfer_start_adr) >= kAddressSpaceEnd)
      return Outcome::refused(kTextNoDatabase);
    if (image.kb != kb_of(transfer_size)) {
      switch (observer.ask(Question::kSizeDiffers)) {
        case Answer::kFile:
          scale_size = image.kb;
          break;
        case Answer::kTerminal:
          // The terminal would be sent more than the file holds.
          if (kb_of(transfer_size) > image.kb) return Outcome::refused(kTextTerminalTooLarge);
          scale_size = transfer_size;
          break;
        default:
          return Outcome::refused(0);
      }
      answered = true;
    } else {
      scale_size = transfer_size;
    }
    if (image.start != transfer_start_adr) {
      switch (observer.ask(Question::kAddressDiffers)) {
        case Answer::kFile:
          transfer_start_adr = image.start;
          break;
        case Answer::kTerminal:
          break;
        default:
          return Outcome::refused(0);
      }
      answered = true;
    }
  }

  const uint32_t start_adr = address_of(transfer_start_adr);
  // Only the file's own start can lie there now: a header no terminal address fits.
  if (start_adr >= kAddressSpaceEnd) return Outcome::refused(kTextBadHeader);
  const bool db_write = start_adr / 16 < 0x8000;
  if (db_write && gv_tovik_test == 0 &&
      static_cast<int64_t>(kb_of(scale_size)) * 1024 + start_adr >
          static_cast<int64_t>(kb_of(memory_size)) * 1024)
    return Outcome::refused(kTextBeyondMemory);
  if (!answered && observer.ask(Question::kConfirmWrite) != Answer::kYes)
    return Outcome::refused(0);

  const int32_t size = kb_of(scale_size) * 1024;
  if (!paged_set_in_use()) {
    if (const int16_t refusal = basic_set_refusal(static_cast<int32_t>(start_adr), size);
        refusal != 0)
      return Outcome::refused(refusal);
  }
  // The whole range must be in the file before its first block goes out: running short
  // half way would leave the terminal half written.
  if (image.data_bytes < size) return Outcome::refused(kTextShortImage);
  request->start = start_adr;
  request->size = size;
  request->paged = paged_set_in_use();
  return Outcome::complete();
}

struct Download::State {
  explicit State(const WriteRequest& r) : request(r) {}
  WriteRequest request;
  // One block on its way, with room to spare behind it for the flash check's 64-byte look.
  uint8_t xmit_buf[612] = {};
  // Byte count of the block sent last: the next block's address follows from it, across
  // chunks too.
  int16_t previous_count = kBlockBytes;
  // Blocks whose acknowledgement may have belonged to an earlier frame. A write in doubt first
  // waits for the answers its transmissions still owe; when they come, alike, and nothing
  // else, the doubt ends there. Otherwise, from then on, each block is read back as soon as
  // it is acknowledged and the settle window has passed: a read reply names its block, so
  // one that answers at once on a quiet line shows that no late answer is still on its way,
  // and the doubt ends there. A block whose read-back did not show the image's bytes is kept
  // and read back (and written again where it differs) when the write has ended.
  std::vector<WrittenBlock> in_doubt;
  bool doubting = false;     // the blocks now being written are in doubt
  int32_t image_offset = 0;  // where the next block's bytes lie in the image
  // Every block written so far, for the operator's verify.
  std::vector<WrittenBlock> written;
  // The end in the image of the last block acknowledged (or proven by a write before).
  int32_t acknowledged_end = 0;
  int64_t doubted = 0;
  // The text of why the write ended before its range's end (flash page 3), 0 when it did not.
  int16_t early_end = 0;
  FlashPages flash;
  // The write's exchanges, and the verify's after it: the verify goes on with what the
  // write learned of the terminal's replies and what its frame sent last still owes.
  LinkSession link;

  enum class Noted { kGoOn, kStopped, kNoRoom };
  Noted note_block_written(const uint8_t* cmd, const uint8_t* data, int16_t count,
                           int32_t start_seconds);
  // Sends one chunk as write commands of at most 512 bytes (or lists its blocks, unsent):
  // complete when sent (or no flash page left, gv_no_rom_left set).
  Outcome xmit_buffer(uint8_t* cmd, const uint8_t* buffer, int16_t blocks_to_xfer,
                      int32_t buffer_len, int16_t step, bool db_write, bool send,
                      TransferObserver& observer);
  // The chunks of the range, each sent (or listed).
  Outcome each_chunk(bool send, TransferObserver& observer);
};

Download::State::Noted Download::State::note_block_written(const uint8_t* cmd, const uint8_t* data,
                                                           int16_t count, int32_t start_seconds) {
  if (!write_in_doubt() && !doubting) return Noted::kGoOn;
  const bool was_doubting = doubting;
  const bool quiet = settle_line(kLateAnswerWindowMs);
  // The answers still due for this block came, alike, and nothing else: its ACK was its own.
  if (quiet && !was_doubting && !write_in_doubt()) return Noted::kGoOn;
  if (!doubting) FrontEnd::current().status(TransferStatus::kInDoubt);
  doubting = true;
  ++doubted;
  WrittenBlock b{};
  std::memcpy(b.header, cmd, sizeof b.header);
  b.image_offset = image_offset;
  b.count = count;
  uint8_t got[kBlockBytes];
  const LinkResult r = read_written_block(b, got, start_seconds);
  if (r == LinkResult::kStopped) return Noted::kStopped;
  if (r == LinkResult::kTimeout) FrontEnd::current().retried(Retry::kTimeout);
  if (r == LinkResult::kRejected) FrontEnd::current().retried(Retry::kNak);
  const bool same =
      r == LinkResult::kAccepted && std::memcmp(got, data, static_cast<std::size_t>(count)) == 0;
  if (same) write_answer_proven();
  if (r == LinkResult::kAccepted && quiet) {
    doubting = false;
    FrontEnd::current().status(TransferStatus::kRunning);
  }
  if (same) return Noted::kGoOn;
  if (in_doubt.size() == kMaxBlocks) return Noted::kNoRoom;
  in_doubt.push_back(b);
  return Noted::kGoOn;
}

Outcome Download::State::xmit_buffer(uint8_t* cmd, const uint8_t* buffer, int16_t blocks_to_xfer,
                                     int32_t buffer_len, int16_t step, bool db_write, bool send,
                                     TransferObserver& observer) {
  const int16_t cmd_len = request.paged ? 10 : 7;
  const int16_t exchange = request.paged ? kExchangePagedWrite : kExchangeWrite;
  const int32_t start_seconds = request.start_seconds;
  if (step == 1) previous_count = kBlockBytes;

  for (int32_t sent = 0; sent < buffer_len;) {
    int16_t count =
        setup_read_cmd_string(cmd, step, previous_count, request.start, db_write ? 1 : 0);
    step = 2;
    // Each block carries exactly the bytes its count says, so the next one follows on.
    count = static_cast<int16_t>(std::min<int32_t>(count, buffer_len - sent));
    std::memcpy(xmit_buf, buffer + sent, static_cast<std::size_t>(count));

    if (send) {
      Outcome failure;
      const int16_t page_check = flash.check(cmd + 1, start_seconds, xmit_buf, &failure);
      if (page_check == 0) return failure;
      if (page_check == 2) {
        gv_no_rom_left = 1;
        early_end = failure.text;
        return Outcome::complete();
      }
    }

    cmd[0] = static_cast<uint8_t>(gv_write_cmd);
    sent += count;
    cmd[5] = static_cast<uint8_t>(count & 0xFF);
    cmd[6] = static_cast<uint8_t>((count >> 8) & 0xFF);
    previous_count = count;
    // A block an earlier write proved is in the terminal already.
    const bool proven = image_offset + count <= request.proven_bytes;
    if (send && !proven) {
      observer.tick(start_seconds);
      const LinkResult r = pms_comms_tx(xmit_buf, count, cmd, cmd_len, start_seconds, exchange);
      if (r == LinkResult::kTimeout) return link_outcome(kTextTimeout);
      if (r == LinkResult::kStopped) return Outcome::stopped();
      // A frame that could not even be queued never reached the terminal: not a success.
      if (r == LinkResult::kRejected || r == LinkResult::kNotQueued)
        return Outcome::failed(kTextRejected, FailReason::kRejected);
      const Noted noted = note_block_written(cmd, xmit_buf, count, start_seconds);
      if (noted == Noted::kStopped) return Outcome::stopped();
      if (noted == Noted::kNoRoom) return Outcome::failed(kTextRejected, FailReason::kRejected);
    }
    if (send) acknowledged_end = image_offset + count;
    if (written.size() < kMaxBlocks) {
      WrittenBlock w{};
      std::memcpy(w.header, cmd, sizeof w.header);
      w.image_offset = image_offset;
      w.count = count;
      written.push_back(w);
    }
    image_offset += count;
    if (send) {
      ++blocks_xfered;
      observer.progress(blocks_xfered, blocks_to_xfer);
    }
  }
  return Outcome::complete();
}

Outcome Download::State::each_chunk(bool send, TransferObserver& observer) {
  const uint32_t start_adr = request.start;
  const bool db_write = start_adr / 16 < 0x8000;
  int32_t left = request.size;
  const auto blocks_to_xfer = static_cast<int16_t>(request.size / kBlockBytes);
  int16_t step = 1;
  uint8_t cmd[12] = {};
  image_offset = 0;
  written.clear();
  gv_mem_page = 0;
  // The first chunk stops at a 512-byte boundary of the terminal's addresses, so every later
  // chunk is whole blocks that never straddle a 64 KB bank.
  int32_t chunk_limit = kChunkBytes - static_cast<int32_t>(start_adr & 0x1FF);
  for (;;) {
    int32_t chunk = std::min<int32_t>(chunk_limit, request.image.size - image_offset);
    chunk_limit = kChunkBytes;
    if (chunk <= 0) return Outcome::failed(kTextShortImage, FailReason::kImage);
    left -= chunk;
    if (left < 0) chunk += left;
    const Outcome o = xmit_buffer(cmd, request.image.bytes + image_offset, blocks_to_xfer, chunk,
                                  step, db_write, send, observer);
    if (!o.ok()) return o;
    if (gv_no_rom_left != 0) break;
    if (left <= 0) {
      if (send) observer.progress(blocks_to_xfer, blocks_to_xfer);
      break;
    }
    step = 2;
  }
  return Outcome::complete();
}

Download::Download(const WriteRequest& request) : s_(std::make_unique<State>(request)) {
  s_->in_doubt.reserve(kMaxBlocks);
  s_->written.reserve(kMaxBlocks);
}

Download::~Download() = default;

Outcome Download::run(Line& line, TransferObserver& observer) {
  const FrontEnd front_end(observer);
  const LinkSession::InForce link(line, s_->link);
  use_command_set(s_->request.paged);
  operation = gv_write_op;
  comms_var_init();
  gv_no_rom_left = 0;
  s_->early_end = 0;
  s_->flash = FlashPages{};
  blocks_xfered = 0;
  s_->in_doubt.clear();
  s_->doubting = false;
  s_->acknowledged_end = 0;
  if (Outcome o = s_->each_chunk(true, observer); !o.ok()) return o;
  // Complete only when every block is known to hold the image's bytes.
  if (!s_->in_doubt.empty()) {
    observer.status(TransferStatus::kInDoubt);
    return read_back_blocks(s_->in_doubt.data(), static_cast<int>(s_->in_doubt.size()),
                            s_->request.image, s_->request.start_seconds);
  }
  return Outcome::complete();
}

void Download::list_blocks() {
  use_command_set(s_->request.paged);
  gv_no_rom_left = 0;
  TransferObserver& quiet = FrontEnd::current();
  (void)s_->each_chunk(false, quiet);
}

Outcome Download::verify(Line& line, TransferObserver& observer, int32_t start_seconds,
                         VerifyResult* result) {
  const LinkSession::InForce link(line, s_->link);
  use_command_set(s_->request.paged);
  return verify_written_blocks(s_->written.data(), static_cast<int>(s_->written.size()),
                               s_->request.image, start_seconds, observer, result);
}

int Download::blocks_written() const {
  return static_cast<int>(s_->written.size());
}

int64_t Download::blocks_doubted() const {
  return s_->doubted;
}

std::span<const WrittenBlock> Download::blocks() const {
  return s_->written;
}

int32_t Download::proven_bytes() const {
  if (!s_->in_doubt.empty())
    return std::min(s_->acknowledged_end, s_->in_doubt.front().image_offset);
  return s_->acknowledged_end;
}

int16_t Download::early_end_text() const {
  return s_->early_end;
}
