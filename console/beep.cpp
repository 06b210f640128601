// The tone: the terminal's bell, held for the length of the PC beep without spinning.
#include "console/beep.h"

#include "platform/host.h"

void beep(int /*pitch*/, int ticks) {
  platform::Host& h = platform::host();
  h.bell();
  const int64_t until = platform::tick_deadline_ms(static_cast<uint32_t>(ticks < 0 ? 0 : ticks));
  while (h.mono_ms() < until) h.wait(until, platform::kWakeNone);
}
