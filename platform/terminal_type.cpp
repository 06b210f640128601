/*
 * Loads the terminal type's database entry, asks it for the cursor-addressing string and frees it
 * again, turning a failure at either step into one line of advice for the user.
 */
#include "platform/terminal_type.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdio>

namespace platform {

bool terminal_type_usable(const char* term, char* why, std::size_t why_size) {
  constexpr const char* kTry = "try TERM=xterm-256color";
  if (term == nullptr || term[0] == '\0') {
    std::snprintf(why, why_size, "TERM is not set; %s", kTry);
    return false;
  }
  int found = 0;
  // Given a non-null third argument, setupterm reports a failure through `found` instead of
  // printing a message and ending the program.
  if (setupterm(term, STDOUT_FILENO, &found) != OK) {
    if (found == 0)
      std::snprintf(why, why_size, "the terminal type '%s' is not in the terminal database; %s",
                    term, kTry);
    else if (found < 0)
      std::snprintf(why, why_size, "no terminal database is installed to look up '%s'", term);
    else
      std::snprintf(why, why_size, "the terminal type '%s' cannot show full screens; %s", term,
                    kTry);
    return false;
  }
  // Without cursor addressing (dumb, a printing terminal) no cell can be reached.
  char cap[] = "cup";
  const char* cup = tigetstr(cap);
  // tigetstr returns null for an absent capability and -1 for a name that is no string capability.
  const bool addressable = cup != nullptr && cup != reinterpret_cast<const char*>(-1);
  // `cup` may point into this entry, so it is tested before the entry is freed.
  del_curterm(cur_term);
  if (!addressable) {
    std::snprintf(why, why_size, "the terminal type '%s' cannot show full screens; %s", term, kTry);
    return false;
  }
  return true;
}

}  // namespace platform
