// Faults of the simulated terminal's line, as the tests schedule them.
#pragma once

#include <cstdint>

#include "sim/pos_terminal.h"

namespace testing_support {

// `kind` on `count` frames from frame `nth` on (frame 1 is the first the program sends);
// `delay_ms` is how late a late reply comes.
inline zsim::FaultRule on_frames(zsim::FaultKind kind, int64_t nth, int64_t count = 1,
                                 int64_t delay_ms = 5000) {
  zsim::FaultRule r;
  r.kind = kind;
  r.nth = nth;
  r.count = count;
  r.delay_ms = delay_ms;
  return r;
}

// `kind` on any frame, with the given probability.
inline zsim::FaultRule sometimes(zsim::FaultKind kind, double probability,
                                 int64_t delay_ms = 5000) {
  zsim::FaultRule r;
  r.kind = kind;
  r.probability = probability;
  r.delay_ms = delay_ms;
  return r;
}

}  // namespace testing_support
