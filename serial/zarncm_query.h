// The terminal information query: memory size, database start, version, command set.
#pragma once

#include <cstdint>

#include "console/text_numbers.h"

int16_t read_pos_parameters();
int16_t read_bios_version();
