// The text table and the operator defaults.
#pragma once

#include <cstddef>

void init_zarn_xfer_text();
// Loads the text table and shows nothing: 0, or -1 (no translation file) / -2 (it cannot be
// read) with the message in `why`.
int load_zarn_xfer_text(char* why, std::size_t why_size);
void init_parms();
