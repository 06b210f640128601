// The line's settings, whatever the device held before: a line left with flow control, parity,
// seven bits, another speed or a cooked terminal's echo would lose or garble the terminal's
// bytes, and the line's own check must see each of them.
#include "platform/raw_tty.h"

#include <gtest/gtest.h>

namespace {

struct Spoiled {
  const char* name;
  void (*spoil)(termios& t);
};

const Spoiled kSpoiled[] = {
    {"hardware flow control", [](termios& t) { t.c_cflag |= CRTSCTS; }},
    {"software flow control", [](termios& t) { t.c_iflag |= IXON | IXOFF; }},
    {"even parity", [](termios& t) { t.c_cflag |= PARENB; }},
    {"seven data bits", [](termios& t) { t.c_cflag = (t.c_cflag & ~CSIZE) | CS7; }},
    {"one stop bit", [](termios& t) { t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB); }},
    {"9600 baud", [](termios& t) { cfsetspeed(&t, B9600); }},
    {"a cooked terminal's echo", [](termios& t) { t.c_lflag |= ICANON | ECHO | ISIG; }},
    {"no receiver", [](termios& t) { t.c_cflag &= ~static_cast<tcflag_t>(CREAD); }},
};

TEST(RawLine, IsMadeFromAnySettingsAndSeesEachFaultAfter) {
  const termios raw = platform::raw_line_settings(termios{});
  ASSERT_TRUE(platform::is_raw_line(raw));
  for (const Spoiled& s : kSpoiled) {
    SCOPED_TRACE(s.name);
    termios own = raw;
    s.spoil(own);
    EXPECT_FALSE(platform::is_raw_line(own)) << "a line gone wrong is seen";
    const termios t = platform::raw_line_settings(own);
    EXPECT_TRUE(platform::is_raw_line(t));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
    EXPECT_EQ(t.c_cflag & (CSIZE | CSTOPB | PARENB | CRTSCTS), static_cast<tcflag_t>(CS8 | CSTOPB));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
  }
}

}  // namespace
