// The terminal's command set: memory access headers across 64 KB banks and memory pages.
#pragma once

#include <cstdint>

// Writes the block's address (and page) and count into `cmd` (12 bytes) and returns the
// block's byte count, also stored in adjusted_bytes. step 1 = first block (at the physical
// address `start_address`), 2 = later block (following the one before in `cmd`).
int16_t setup_read_cmd_string(uint8_t* cmd, int16_t step, int16_t bytes, uint32_t start_address,
                              int16_t db_flag);

// The first address no request names: a segment and an offset reach up to 10FFEFH, but the
// terminal's addresses have 20 bits, and a start there would be cut to one near 0.
inline constexpr int32_t kAddressSpaceEnd = 0x100000;

// Why the basic command set cannot move all `size` bytes from the physical address `start`,
// as a text number; 0 when it can. It moves at most 512 K and has no memory pages, so no
// range may run past FFFFFH (it would wrap to 0). A terminal that gave no version may have
// its database end at 7FFFFH, where the program flash starts: for it a range from below must
// end there (asking again may bring the version). A Tovik database goes on at its second
// address, and a terminal that gave its version says what its range is.
int16_t basic_set_refusal(int32_t start, int32_t size);

// Makes the basic command set (read 1, write 2) or the paged one (5, 6) the one in use.
void use_command_set(bool paged);
// Whether the command set in use is the paged one.
bool paged_set_in_use();
