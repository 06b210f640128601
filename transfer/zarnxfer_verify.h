// Reading written blocks back and comparing them with the image file.
#pragma once

#include <cstdint>

#include "console/text_numbers.h"

// The verify after a write: the prompt that offers it, its status word, its end when every block
// holds the file's bytes, and the two parts of its end when some do not ("... 3, first at 61400H").
using texts::kTextBlocksDiffer;
using texts::kTextContinueOrVerify;
using texts::kTextFirstDiffering;
using texts::kTextVerified;
using texts::kTextVerifying;

// A block as the download wrote it: its memory header (address, count, page as the command
// set in use builds it), and where its bytes lie in the image file.
inline constexpr int kWrittenHeaderMax = 10;
struct WrittenBlock {
  uint8_t header[kWrittenHeaderMax];
  int32_t file_offset;
  int16_t count;
};
// One read of a written block with the read command of the set in use into `got` (room for
// the block's count): the link result (6 accepted, 21 rejected, 4 time-out, 3 stopped).
int16_t read_written_block(const WrittenBlock& b, uint8_t* got, int32_t start_seconds);
// Reads each block back with the read command of the set in use and compares it with the
// image file's bytes; a block that differs is written again and read once more, up to the
// fourth failure of a kind. 1 every block holds the file's bytes; 0 failed or stopped (the
// message has been shown).
int16_t read_back_blocks(const WrittenBlock* blocks, int n, int image_handle,
                         int32_t start_seconds);
// The verify: reads every written block back, block by block with the graph and the clock,
// and compares it with the image file's bytes; nothing is written. `first_address` is the
// terminal address (as the screens show it) of the file's byte at `first_offset`.
// 1 verified; 2 some blocks differ (the first one's address and their number shown); 0 could
// not be read back, or stopped (the message shown).
int16_t verify_written_blocks(const WrittenBlock* blocks, int n, int image_handle,
                              int32_t first_address, int32_t first_offset);
