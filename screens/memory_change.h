// Memory allocation change: another size and start address for the following transfers.
#pragma once

#include <cstdint>

// Entry from the read/change sub-menu (screen 9 is already painted).
void process_change_memory();
// The two fields: size (KB) and start address; F7 accepts, F1/Esc returns to the terminal's.
void update_mem_change_parms();
