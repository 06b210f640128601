// The flash pages a download writes into.
#pragma once

#include <cstdint>

#include "line/outcome.h"

// Flash pages: 1 write the block, 2 no memory left (end as completed, the reason given to
// the front end in force as a message and left in `failure` as a refusal of what follows),
// 0 abandon (`failure` says why).
int16_t check_768k_flash_roms(const uint8_t* block_address, int32_t start_time,
                              const uint8_t* block_data, Outcome* failure);
// Memory page of the last block that passed the flash check; 0 at the start of a download.
extern int16_t last_page_written;
