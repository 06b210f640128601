// The terminal information query: memory size, database start, version, command set.
#pragma once

#include <cstdint>

// The query's refusal of a terminal whose RAM ends at or below its database start.
inline constexpr int16_t kTextNoDatabase = 128;

int16_t read_pos_parameters();
int16_t read_bios_version();
