// Upload: a range of the terminal's memory, block by block, into the image's data.
#include "engine/read.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "line/framing.h"
#include "line/line.h"
#include "line/memory_commands.h"
#include "state/exchange_modes.h"
#include "state/program_state.h"
#include "state/text_numbers.h"

using namespace texts;

namespace {

constexpr int kBlockBytes = 512;
constexpr int kMaxBlocksHeld = 62;  // write the buffer once more than this are held

constexpr int kMaxReads = 5;  // a block's reads when each disagreement counts as a failure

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

// One read of a range: the blocks held for the disk, the block not yet confirmed, and the
// retries of the block in hand.
class Upload {
 public:
  Upload(Line& line, const ReadRequest& request, TransferObserver& observer)
      : line_(line), request_(request), observer_(observer) {}
  // Reads the range; a read that stops or fails first hands `write` the blocks it holds that
  // are confirmed, so a read that goes on later need not ask for them again.
  Outcome run();
  ReadResult result;

 private:
  Outcome read_blocks();
  bool write_held();
  bool roll_back();
  Outcome rejected() { return Outcome::failed(kTextRejected, FailReason::kRejected); }

  Line& line_;
  const ReadRequest& request_;
  TransferObserver& observer_;
  int16_t blocks_to_do_ = 0;
  int16_t blocks_done_ = 0;
  std::size_t held_bytes_ = 0;
  int held_blocks_ = 0;
  // The block accepted last is kept only once no byte that answers nothing has come after
  // its reply: such a byte may be the real checksum of a reply that a byte inserted on the
  // line misframed. Until then its request is kept to ask for it again.
  struct Unconfirmed {
    bool held = false;
    uint8_t cmd[12];
    int16_t count;
    int16_t page;
    std::size_t at;  // where its bytes lie in the buffer
  } last_;
  uint8_t cmd_[12] = {};
  int32_t bytes_left_ = 0;
  int16_t count_ = 0;
  int16_t previous_count_ = kBlockBytes;
  FailureCount naks_;
  BlockReads reads_;
  // A reply that may be one the terminal sent again (its replies name no request): kept until
  // a read of the same request that follows it agrees with it.
  bool copy_held_ = false;
  uint8_t copy_[kBlockBytes];
};

// Writes what is held, all but the block not yet confirmed, which moves to the front.
bool Upload::write_held() {
  const std::size_t keep = last_.held ? held_bytes_ - last_.at : 0;
  if (!request_.write(write_buffer, held_bytes_ - keep)) return false;
  if (keep > 0) std::memmove(write_buffer, write_buffer + last_.at, keep);
  held_bytes_ = keep;
  held_blocks_ = keep > 0 ? 1 : 0;
  last_.at = 0;
  return true;
}

// The block not yet confirmed is forgotten and its request made the next one again; false
// when that was one rejection too many.
bool Upload::roll_back() {
  held_bytes_ = last_.at;
  --held_blocks_;
  --blocks_done_;
  bytes_left_ += last_.count;
  observer_.progress(blocks_done_, blocks_to_do_);
  std::memcpy(cmd_, last_.cmd, sizeof cmd_);
  count_ = last_.count;
  previous_count_ = last_.count;
  gv_mem_page = last_.page;
  last_.held = false;
  copy_held_ = false;   // the reply in question was another block's
  reads_.next_block();  // its reads start again
  ++result.doubtful;
  observer_.retried(Retry::kNak);
  return !naks_.give_up();
}

Outcome Upload::run() {
  const Outcome o = read_blocks();
  if (!o.ok() && o.reason != FailReason::kFile && held_bytes_ > 0) (void)write_held();
  return o;
}

Outcome Upload::read_blocks() {
  const FrontEnd front_end(observer_);
  LinkSession session;
  const LinkSession::InForce link(line_, session);
  const Outcome file_failed = Outcome::failed(kTextWriteFailed, FailReason::kFile);
  use_command_set(request_.paged);
  comms_var_init();
  gv_mem_page = 0;
  const int16_t db_read = request_.start / 16 < 0x8000 ? 1 : 0;
  blocks_to_do_ = static_cast<int16_t>(request_.size / kBlockBytes);
  const int16_t cmd_len = request_.paged ? 10 : 7;
  const int16_t exchange = request_.paged ? kExchangePagedRead : kExchangeRead;
  const int32_t start_seconds = request_.start_seconds;

  bool flush_due = false;  // the buffer is full: written once the next request is out
  int16_t step = 1;
  uint8_t reply[kBlockBytes + 16];
  bytes_left_ = request_.size;
  FailureCount timeouts;
  FailureCount disagreements;

  // The blocks held already: their addresses are passed over as the reads made them.
  for (int32_t passed = 0; passed < request_.held_bytes && bytes_left_ > 0; step = 2) {
    const int16_t block_count =
        setup_read_cmd_string(cmd_, step, previous_count_, request_.start, db_read);
    count_ = static_cast<int16_t>(std::min<int32_t>(block_count, bytes_left_));
    previous_count_ = count_;
    passed += count_;
    bytes_left_ -= count_;
    ++blocks_done_;
  }
  if (blocks_done_ > 0) observer_.progress(blocks_done_, blocks_to_do_);

  while (bytes_left_ > 0) {
    if (timeouts.none() && naks_.none() && reads_.first() && !copy_held_) {
      const int16_t block_count =
          setup_read_cmd_string(cmd_, step, previous_count_, request_.start, db_read);
      count_ = static_cast<int16_t>(std::min<int32_t>(block_count, bytes_left_));
      cmd_[5] = static_cast<uint8_t>(count_ & 0xFF);
      cmd_[6] = static_cast<uint8_t>((count_ >> 8) & 0xFF);
      previous_count_ = count_;
    }

    // Nothing may be on its way when a reply in question is read again.
    if (!reply_in_question(copy_held_, start_seconds)) return Outcome::stopped();
    if (pms_comms_tx(nullptr, 0, cmd_, cmd_len, start_seconds, exchange) == LinkResult::kStopped)
      return Outcome::stopped();
    // The blocks held go to the disk while the terminal works on its answer.
    if (flush_due) {
      flush_due = false;
      if (!write_held()) return file_failed;
    }

    int16_t expected = count_;
    const LinkResult r = pms_comms_rx(reply, &expected, cmd_len, start_seconds);
    BlockReads::Verdict verdict = BlockReads::kAgrees;
    // A stray byte between the last reply and this one: that block is asked for again (this
    // reply, if taken, with it), counted as a rejection.
    const bool doubtful = last_.held && previous_reply_doubtful();
    if (!doubtful) last_.held = false;
    if (doubtful) {
      if (!roll_back()) return rejected();
    } else if (r == LinkResult::kTimeout) {
      ++result.timeouts;
      observer_.retried(Retry::kTimeout);
      // A line that hung up will not answer a request sent again.
      if (timeouts.give_up() || Line::in_force().hung_up()) return link_outcome(kTextTimeout);
    } else if (r == LinkResult::kStopped) {
      return Outcome::stopped();
    } else if (r == LinkResult::kAccepted &&
               (reply_may_be_copy() ||
                (copy_held_ && std::memcmp(copy_, reply, static_cast<std::size_t>(count_)) != 0))) {
      // Read again; a read that disagrees takes its place (one taken for a late answer still
      // owed says nothing of the block).
      timeouts.reset();
      naks_.reset();
      if (copy_held_ && !reply_may_be_copy() && disagreements.give_up()) return rejected();
      copy_held_ = true;
      std::memcpy(copy_, reply, static_cast<std::size_t>(count_));
      ++result.doubtful;
    } else if (r == LinkResult::kAccepted && request_.twice &&
               (verdict = reads_.take(reply, static_cast<std::size_t>(count_))) !=
                   BlockReads::kAgrees) {
      // Read again: a read that agrees with one before it proves the block.
      timeouts.reset();
      naks_.reset();
      if (verdict == BlockReads::kDisagrees) {
        observer_.retried(Retry::kDisagreed);
        if (disagreements.give_up()) return rejected();
      }
    } else if (r == LinkResult::kAccepted) {
      copy_held_ = false;
      timeouts.reset();
      naks_.reset();
      reads_.next_block();
      disagreements.reset();
      last_.held = true;
      std::memcpy(last_.cmd, cmd_, sizeof last_.cmd);
      last_.count = count_;
      last_.page = gv_mem_page;
      last_.at = held_bytes_;
      std::memcpy(write_buffer + held_bytes_, reply, static_cast<std::size_t>(count_));
      held_bytes_ += static_cast<std::size_t>(count_);
      ++held_blocks_;
      ++blocks_done_;
      observer_.progress(blocks_done_, blocks_to_do_);
      bytes_left_ -= count_;
    } else {  // rejected or damaged
      ++result.naks;
      observer_.retried(Retry::kNak);
      if (naks_.give_up()) return rejected();
    }

    // No reply follows the last one: the line is watched a moment after it instead.
    if (bytes_left_ == 0 && last_.held && !line_quiet_after_reply()) {
      if (!roll_back()) return rejected();
    } else if (bytes_left_ == 0) {
      observer_.progress(blocks_to_do_, blocks_to_do_);
      last_.held = false;
      if (!write_held()) return file_failed;
    } else if (held_blocks_ > kMaxBlocksHeld) {
      flush_due = true;
    }
    step = 2;
  }
  result.disagreements = reads_.disagreements;
  return Outcome::complete();
}

}  // namespace

Outcome check_read_request(const ReadRequest& request) {
  // The terminal's figures leave no database (its RAM ends at or below the database start):
  // a range of that size would read a few stray bytes and call it an image. Nor does a start
  // no request reaches: its address would be cut to one near 0.
  if (request.size <= 0 || request.start >= kAddressSpaceEnd)
    return Outcome::refused(kTextNoDatabase);
  if (!request.paged) {
    if (const int16_t refusal =
            basic_set_refusal(static_cast<int32_t>(request.start), request.size);
        refusal != 0)
      return Outcome::refused(refusal);
  }
  return Outcome::complete();
}

Outcome upload_range(Line& line, const ReadRequest& request, TransferObserver& observer,
                     ReadResult* result) {
  // The five copies of a verified read are kept off the stack.
  auto upload = std::make_unique<Upload>(line, request, observer);
  const Outcome outcome = upload->run();
  if (result != nullptr) *result = upload->result;
  return outcome;
}
