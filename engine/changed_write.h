// A write of only what differs: each unit of the image's range is read first and left alone
// when the terminal holds the image's bytes there already; a unit that differs is written and
// read back. Every unit is then proven, so no separate verify is needed.
//
// The unit is what the write moves as a whole: a block of the database, and for a flash image
// a memory page (page 0 from the start up to FFFFFH, then each 128 K of the window E0000H to
// FFFFFH), which is written from its first block to its last, as the flash write writes it.
#pragma once

#include <cstdint>

#include "engine/write.h"
#include "line/outcome.h"
#include "line/transfer_observer.h"

struct ChangedResult {
  int32_t left = 0;       // blocks read and found equal to the image
  int32_t written = 0;    // blocks written because their unit differed
  int32_t read_back = 0;  // blocks read back equal after they were written
  // How many of the image's first bytes are proven in the terminal (whole units).
  int32_t proven_bytes = 0;
  // Why a flash write ended complete before the range's end (the flash check's text); 0 when
  // it went to the end.
  int16_t early_end_text = 0;
};

// Writes what differs of `request`'s range (its proven_bytes passed over unread). Complete when
// every unit is proven, or when the flash ends before page 3 as the flash write ends
// (gv_no_rom_left set). `result` is filled however it ends.
Outcome write_changed(Line& line, const WriteRequest& request, TransferObserver& observer,
                      ChangedResult* result);

// Where the unit that holds the image's byte `offset` begins: a write proven up to `offset`
// is proven up to there in whole units.
int32_t unit_start(const WriteRequest& request, int32_t offset);
