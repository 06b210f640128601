// The terminal information query on the screens that need the terminal's figures.
#pragma once

#include <cstdint>

// Asks the terminal (row 24 says so meanwhile) and shows what went wrong: 1 the figures are
// in, 0 not (the message has been shown).
int16_t read_pos_parameters();
