// The serial line's settings as the terminal speaks: raw, 19200 baud, 8 data bits, no parity,
// 2 stop bits, no flow control. The program's own tty, the simulated terminal and the
// benchmark's client all set a line up through here, so the two ends can never disagree; it
// needs nothing else of the program, and they link it alone (the zrawtty library).
#pragma once

#include <termios.h>

namespace platform {

// The line's settings made from the device's own `own` (what they do not govern stays).
// VMIN 1 and VTIME 0: with O_NONBLOCK no data is EAGAIN, and a read of 0 means a hang-up.
termios raw_line_settings(const termios& own);

// True while `t` still reads back as those settings.
bool is_raw_line(const termios& t);

// Puts the open tty `fd` into those settings: false (with errno) when the device refuses.
bool set_raw_line(int fd);

}  // namespace platform
