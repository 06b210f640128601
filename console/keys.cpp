// The keyboard: a key if one is waiting, or a sleep until one comes.
#include "console/keys.h"

#include "console/beep.h"
#include "platform/host.h"

int16_t inkey() {
  return static_cast<int16_t>(platform::host().poll_key());
}

int wait_keeping_ctrl_c() {
  platform::Host& h = platform::host();
  for (;;) {
    const int16_t k = inkey();
    if (k != 0) return k & 0xFF;
    h.wait(platform::kNoDeadline, platform::kWakeKey);
  }
}

int wait() {
  const int k = wait_keeping_ctrl_c();
  return k == key::kCtrlC ? key::kEsc : k;
}

void wait_for_continue() {
  while (wait() != key::kF8) beep(1, 1);
}
