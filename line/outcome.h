// How an exchange with the terminal, or a whole transfer, ended. The front end shows it: the
// full screen on its message line, the command line as its message and exit status.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

enum class OutcomeKind : int8_t {
  kComplete,
  kFailed,   // went wrong after the line was used
  kStopped,  // the operator stopped it
  kRefused,  // the figures do not allow it: nothing was sent
};

// Why a transfer failed, where the front end tells failures apart.
enum class FailReason : int8_t {
  kNone,
  kNoAnswer,  // the terminal did not answer, the retries used up
  kHungUp,    // the line went away (the device path is the detail)
  kRejected,  // the terminal rejected, or the line damaged, every try
  kFile,      // the image file could not be written or read
  kImage,     // the image holds less than its range
  kDiffer,    // a verify found blocks that differ
};

struct Outcome {
  OutcomeKind kind = OutcomeKind::kComplete;
  int16_t text = 0;  // the text number the full screen shows for it
  FailReason reason = FailReason::kNone;
  std::string detail;

  static Outcome complete() { return {}; }
  static Outcome stopped() { return {OutcomeKind::kStopped, 0, FailReason::kNone, {}}; }
  static Outcome refused(int16_t text_number) {
    return {OutcomeKind::kRefused, text_number, FailReason::kNone, {}};
  }
  static Outcome failed(int16_t text_number, FailReason why, std::string detail = {}) {
    return {OutcomeKind::kFailed, text_number, why, std::move(detail)};
  }
  bool ok() const { return kind == OutcomeKind::kComplete; }
};
