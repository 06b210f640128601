// Download of an image file into the terminal.
#pragma once

#include <cstdint>

#include "console/text_numbers.h"

// Shown after the message of a download that ended once a block had gone in.
using texts::kTextPartlyWritten;

// Download of an image file into the terminal: 1 written, 0 failed, -1 refused or cancelled
// before anything was sent.
int16_t get_file_and_xfer(const char* file_to_xfer);
// What proved the last download's blocks: no verify ran, it found every block right, it found
// blocks that differ, or it could not finish (stopped, or no answer).
enum class WriteProof : int8_t { kNone, kVerified, kDiffer, kNotFinished };
WriteProof last_write_proof();
// Sends one chunk as write commands of at most 512 bytes: 1 sent (or no flash page left,
// gv_no_rom_left set), 0 failed or stopped after the message was shown.
int16_t xmit_buffer(uint8_t* cmd, const uint8_t* buffer, int16_t blocks_to_xfer, int32_t buffer_len,
                    int32_t start_seconds, int16_t step, int16_t db_write);
