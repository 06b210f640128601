// A write of only what differs, unit by unit: read, compare, and where the unit differs write
// it as the write would and read it back.
#include "engine/changed_write.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "engine/flash_pages.h"
#include "engine/read_back.h"
#include "line/framing.h"
#include "line/memory_commands.h"
#include "state/exchange_modes.h"
#include "state/program_state.h"
#include "state/text_numbers.h"

using namespace texts;

namespace {

constexpr int kBlockBytes = 512;

bool flash_image(const WriteRequest& request) {
  return request.start / 16 >= 0x8000;
}

int16_t page_of(const WrittenBlock& b, bool paged) {
  return paged ? b.header[7] : 0;
}

int32_t end_of(const WrittenBlock& b) {
  return b.image_offset + b.count;
}

// One past the last block of the unit that begins with block `first`.
std::size_t unit_end(std::span<const WrittenBlock> blocks, std::size_t first, bool flash,
                     bool paged) {
  if (!flash) return first + 1;
  std::size_t end = first + 1;
  while (end < blocks.size() && page_of(blocks[end], paged) == page_of(blocks[first], paged)) ++end;
  return end;
}

Outcome write_block(const WrittenBlock& b, const uint8_t* data, int32_t start_seconds, bool paged) {
  uint8_t cmd[kWrittenHeaderMax];
  std::memcpy(cmd, b.header, sizeof cmd);
  cmd[0] = static_cast<uint8_t>(gv_write_cmd);
  const LinkResult r = pms_comms_tx(data, b.count, cmd, paged ? 10 : 7, start_seconds, gv_write_op);
  if (r == LinkResult::kTimeout) return link_outcome(kTextTimeout);
  if (r == LinkResult::kStopped) return Outcome::stopped();
  if (r != LinkResult::kAccepted) return Outcome::failed(kTextRejected, FailReason::kRejected);
  // A late answer to the write must not be read as the start of the next reply.
  if (write_in_doubt()) settle_line(kLateAnswerWindowMs);
  ++blocks_xfered;
  return Outcome::complete();
}

}  // namespace

Outcome write_changed(Line& line, const WriteRequest& request, TransferObserver& observer,
                      ChangedResult* result) {
  *result = ChangedResult{};
  Download listing(request);
  listing.list_blocks();
  const std::span<const WrittenBlock> blocks = listing.blocks();

  const FrontEnd front_end(observer);
  LinkSession session;
  const LinkSession::InForce link(line, session);
  use_command_set(request.paged);
  operation = gv_write_op;
  comms_var_init();
  gv_no_rom_left = 0;
  FlashPages pages;
  blocks_xfered = 0;
  const bool flash = flash_image(request);
  const int32_t start_seconds = request.start_seconds;
  const auto total = static_cast<int32_t>(blocks.size());
  // One block with room behind it for the flash check's 64-byte look.
  uint8_t data[kBlockBytes + 100];
  uint8_t got[kBlockBytes + 16];

  for (std::size_t first = 0; first < blocks.size();) {
    const std::size_t end = unit_end(blocks, first, flash, request.paged);
    // The flash check sees every block in order, as the flash write shows them to it: it may
    // end the write before page 3 (nothing of page 3 is read then).
    for (std::size_t k = first; k < end; ++k) {
      std::memset(data, 0xFF, sizeof data);
      std::memcpy(data, request.image.bytes + blocks[k].image_offset,
                  static_cast<std::size_t>(blocks[k].count));
      gv_mem_page = page_of(blocks[k], request.paged);
      Outcome failure;
      const int16_t flash_check = pages.check(blocks[k].header + 1, start_seconds, data, &failure);
      if (flash_check == 0) return failure;
      if (flash_check == 2) {
        gv_no_rom_left = 1;
        result->early_end_text = failure.text;
        return Outcome::complete();
      }
    }
    const auto n = static_cast<int32_t>(end - first);
    if (end_of(blocks[end - 1]) > request.proven_bytes) {
      bool differs = false;
      for (std::size_t k = first; k < end; ++k) {
        observer.tick(start_seconds);
        if (Outcome o = read_block(blocks[k], got, start_seconds, observer); !o.ok()) return o;
        if (std::memcmp(got, request.image.bytes + blocks[k].image_offset,
                        static_cast<std::size_t>(blocks[k].count)) != 0)
          differs = true;
        observer.progress(static_cast<int32_t>(k + 1), total);
      }
      if (!differs) {
        result->left += n;
      } else {
        for (std::size_t k = first; k < end; ++k) {
          observer.tick(start_seconds);
          const Outcome o = write_block(blocks[k], request.image.bytes + blocks[k].image_offset,
                                        start_seconds, request.paged);
          if (!o.ok()) return o;
          ++result->written;
        }
        if (Outcome o = read_back_blocks(&blocks[first], n, request.image, start_seconds); !o.ok())
          return o;
        result->read_back += n;
      }
    }
    result->proven_bytes = end_of(blocks[end - 1]);
    observer.progress(static_cast<int32_t>(end), total);
    first = end;
  }
  return Outcome::complete();
}

int32_t unit_start(const WriteRequest& request, int32_t offset) {
  Download listing(request);
  listing.list_blocks();
  const std::span<const WrittenBlock> blocks = listing.blocks();
  const bool flash = flash_image(request);
  for (std::size_t first = 0; first < blocks.size();) {
    const std::size_t end = unit_end(blocks, first, flash, request.paged);
    if (end_of(blocks[end - 1]) > offset) return blocks[first].image_offset;
    first = end;
  }
  return blocks.empty() ? 0 : std::min(offset, end_of(blocks.back()));
}
