// Reading written blocks back and comparing them with the image.
#pragma once

#include <cstdint>

#include "line/framing.h"
#include "line/outcome.h"
#include "line/transfer_observer.h"
#include "state/text_numbers.h"

// The verify after a write: the prompt that offers it, its status word, its end when every block
// holds the file's bytes, and the two parts of its end when some do not ("... 3, first at 61400H").
using texts::kTextBlocksDiffer;
using texts::kTextContinueOrVerify;
using texts::kTextFirstDiffering;
using texts::kTextVerified;
using texts::kTextVerifying;

// A block as the download wrote it: its memory header (address, count, page as the command
// set in use builds it), and where its bytes lie in the image's data.
inline constexpr int kWrittenHeaderMax = 10;
struct WrittenBlock {
  uint8_t header[kWrittenHeaderMax];
  int32_t image_offset;
  int16_t count;
};
// The image's data the blocks were written from.
struct ImageData {
  const uint8_t* bytes;
  int32_t size;
};
// One read of a written block with the read command of the set in use into `got` (room for
// the block's count): accepted, rejected, timed out or stopped.
LinkResult read_written_block(const WrittenBlock& b, uint8_t* got, int32_t start_seconds);
// Reads each block back and compares it with the image's bytes; a block that differs is
// written again and read once more, up to the fourth failure of a kind. Complete when every
// block holds the image's bytes.
Outcome read_back_blocks(const WrittenBlock* blocks, int n, ImageData image, int32_t start_seconds);
// How a verify found the blocks: how many differ, and where in the image the first lies.
struct VerifyResult {
  int differing = 0;
  int32_t first_offset = 0;
};
// The verify: reads every written block back, block by block with the progress and the clock
// to `observer`, and compares it with the image's bytes; nothing is written. A block that
// differs is read again until two reads agree on it (a read with the image's bytes settles
// it at once); disagreements past the usual limit fail it as rejected. Complete when
// every block holds them; failed with kTextBlocksDiffer (FailReason::kDiffer) when some do not.
Outcome verify_written_blocks(const WrittenBlock* blocks, int n, ImageData image,
                              int32_t start_seconds, TransferObserver& observer,
                              VerifyResult* result);
