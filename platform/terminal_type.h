// Whether a terminal type can show the full screens, asked of the terminal database.
#pragma once

#include <cstddef>

namespace platform {

// True when `term` (the value of TERM, or null) is known to the terminal database and can
// put the cursor on any cell; otherwise false with one line for the user in `why`, naming
// the value and a type to try.
bool terminal_type_usable(const char* term, char* why, std::size_t why_size);

}  // namespace platform
