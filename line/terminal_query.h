// The terminal information query: memory size, database start, version, command set.
#pragma once

#include <cstdint>

#include "line/line.h"
#include "line/outcome.h"
#include "line/transfer_observer.h"

// Asks the terminal its figures (twice, until two replies agree) and its version, and keeps
// them as numbers in the program state (memory_size, memory_start_adr, program_size, and
// transfer_size, transfer_start_adr for the next transfer) with the command set it speaks. The port
// is open. Refused with the memory size's text when the terminal's size is no memory size.
Outcome query_terminal(Line& line, TransferObserver& observer);
