// What the line and the transfers ask of the front end that runs them, and what they tell it:
// the operator's requests while they wait, the clock moved on, the blocks done, the status of
// the transfer, the retries, the messages of row 24 or 25, and the questions before a write.
// The full screen is one front end and the command line another; a front end puts itself in
// force for as long as it runs exchanges (FrontEnd below), so nothing here knows a screen or
// a key.
#pragma once

#include <cstdint>
#include <string_view>

// What the operator asked for since the last look.
enum class OperatorRequest {
  kNone,
  kResumed,  // paused and resumed before the look returned: a wait starts its time again
  kStop,
};

// The state of a running transfer, as its status word shows it.
enum class TransferStatus : int8_t {
  kRunning,
  kPaused,
  kVerifying,
  kInDoubt,  // a write's acknowledgement may not have been its own: blocks are read back
};

// One exchange that had to be repeated.
enum class Retry : int8_t {
  kNak,        // rejected, or damaged on the line
  kTimeout,    // no answer in time
  kDisagreed,  // a verified read's two replies for a block differed
};

// The questions before a write, where the image and the terminal differ, and the write's
// confirmation.
enum class Question : int8_t {
  kSizeDiffers,
  kAddressDiffers,
  kConfirmWrite,
};
enum class Answer : int8_t {
  kCancel,
  kFile,      // the image's figure
  kTerminal,  // the terminal's figure
  kYes,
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

  // Blocks done of the transfer's total (or of the verify's).
  virtual void progress(int32_t /*blocks_done*/, int32_t /*blocks_total*/) {}
  virtual void status(TransferStatus /*status*/) {}
  virtual void retried(Retry /*kind*/) {}
  // A message the transfer gives while it goes on (a text number, with a detail where it
  // has one); its failures come back as its outcome instead.
  virtual void message(int16_t /*text_number*/, std::string_view /*detail*/) {}
  // Asked before anything is sent; a front end that cannot ask cancels.
  virtual Answer ask(Question /*question*/) { return Answer::kCancel; }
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
