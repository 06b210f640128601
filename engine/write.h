// Download: an image's data, checked against the terminal's figures, sent into the terminal's
// memory as write commands of at most 512 bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/read_back.h"
#include "line/line.h"
#include "line/outcome.h"
#include "line/transfer_observer.h"
#include "state/text_numbers.h"

// Shown after the message of a download that ended once a block had gone in.
using texts::kTextPartlyWritten;

// What an image's header says of it, and how much data follows the header.
struct ImageFigures {
  int32_t kb;      // its size
  uint32_t start;  // the terminal address it came from
  int64_t data_bytes;
};

struct WriteRequest {
  ImageData image;     // the data, its first byte for the terminal address `start`
  uint32_t start = 0;  // terminal address
  int32_t size = 0;    // bytes to write
  bool paged = false;
  int32_t start_seconds = 0;
  // The image's first bytes that a write stopped before proved in the terminal: their blocks
  // are listed (for the verify) and not sent again.
  int32_t proven_bytes = 0;
};

// Decides the write's range as the terminal's figures and the image allow, asking `observer`
// where they differ (the size, the start address) and for the confirmation: complete with
// `request`'s range (and scale_size, transfer_start_adr) set; refused with the text that
// says why, or with 0 when the operator cancelled.
Outcome plan_download(const ImageFigures& image, TransferObserver& observer, WriteRequest* request);

// One write of an image into the terminal, and what it knows of the blocks it wrote.
class Download {
 public:
  explicit Download(const WriteRequest& request);
  ~Download();
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  // Writes the range; blocks whose acknowledgement may not have been their own are read back
  // (and written again where they differ) before it completes. A flash image ends complete
  // where the terminal has no more flash (gv_no_rom_left).
  Outcome run(Line& line, TransferObserver& observer);
  // The blocks the write would send, listed without sending them: for a verify of an image
  // the terminal holds already.
  void list_blocks();
  // Reads every block written (or listed) back and compares it with the image.
  Outcome verify(Line& line, TransferObserver& observer, int32_t start_seconds,
                 VerifyResult* result);
  int blocks_written() const;
  // Blocks whose acknowledgement was in doubt.
  int64_t blocks_doubted() const;
  // The blocks written or listed so far, in order.
  std::span<const WrittenBlock> blocks() const;
  // How many of the image's first bytes the terminal is known to hold: acknowledged blocks up
  // to the first whose acknowledgement stayed in doubt.
  int32_t proven_bytes() const;
  // Why a flash write ended complete before the range's end: the text that said so
  // (kTextVersionStopsAtPage3, kTextNoPage3); 0 when it wrote the whole range.
  int16_t early_end_text() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};
