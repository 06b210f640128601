// What the line and the transfers ask of the front end that runs them: the operator's
// requests while they wait, and the clock moved on. The full screen is one front end; a front
// end puts itself in force for as long as it runs exchanges (FrontEnd below), so nothing here
// knows a screen or a key.
#pragma once

#include <cstdint>

// What the operator asked for since the last look.
enum class OperatorRequest {
  kNone,
  kResumed,  // paused and resumed before the look returned: a wait starts its time again
  kStop,
};

class TransferObserver {
 public:
  virtual ~TransferObserver() = default;
  // Looked at while the line waits; a front end that holds a pause returns once it ends.
  virtual OperatorRequest poll_request(int32_t start_seconds) = 0;
  // The elapsed time moves on, where the front end shows one.
  virtual void tick(int32_t start_seconds) = 0;
  // What the host's waits wake on when a request may have come (platform::kWakeKey for a
  // front end that reads keys): the line's waits wake on it too, and on nothing it leaves
  // unread.
  virtual unsigned request_wakes() const = 0;
};

// The front end the exchanges report to, from construction to destruction (the one before it
// is in force again after). With none in force the operator asks for nothing.
class FrontEnd {
 public:
  explicit FrontEnd(TransferObserver& observer);
  ~FrontEnd();
  FrontEnd(const FrontEnd&) = delete;
  FrontEnd& operator=(const FrontEnd&) = delete;

  static TransferObserver& current();

 private:
  TransferObserver* previous_;
};
