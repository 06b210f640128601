#include "platform/machine.h"

namespace platform {
namespace {
Machine g_machine;
}  // namespace

Machine& machine() {
  return g_machine;
}

}  // namespace platform
