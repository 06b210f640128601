// The front end in force for the exchanges.
#include "line/transfer_observer.h"

#include "platform/host.h"

namespace {

// No front end: nobody asks for a pause or a stop, and no clock is shown.
class Unattended final : public TransferObserver {
 public:
  OperatorRequest poll_request(int32_t) override { return OperatorRequest::kNone; }
  void tick(int32_t) override {}
  unsigned request_wakes() const override { return platform::kWakeNone; }
};

Unattended g_unattended;
TransferObserver* g_current = &g_unattended;

}  // namespace

FrontEnd::FrontEnd(TransferObserver& observer) : previous_(g_current) {
  g_current = &observer;
}

FrontEnd::~FrontEnd() {
  g_current = previous_;
}

TransferObserver& FrontEnd::current() {
  return *g_current;
}
