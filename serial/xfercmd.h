// The terminal's command set: memory access headers across 64 KB banks and memory pages.
#pragma once

#include <cstdint>

// Writes the block's address (and page) and count into `cmd` (12 bytes) and returns the
// block's byte count, also stored in adjusted_bytes. step 1 = first block, 2 = later block.
int16_t setup_read_cmd_string(uint8_t* cmd, int16_t step, int16_t bytes, const char* start_address,
                              int16_t db_flag);

// Whether the basic command set reaches all `size` bytes from the physical address `start`.
// It has no memory pages: a range that starts in the database RAM must end by 7FFFFH (past
// it lies the program flash), and no range may run past FFFFFH (it would wrap to 0).
bool basic_set_reaches(int32_t start, int32_t size);
