// The transfer clock, the operator's pause, stop and continue, the end-of-transfer signal and
// the information line.
#pragma once

#include <cstdint>

#include "line/transfer_observer.h"

int32_t read_start_time();
void time_elapsed(int32_t start_seconds);
// What the operator's keys asked for while an exchange waited.
enum class StopPause : int16_t {
  kStopRequested = 3,
  kPausedAndResumed = 4,
  kNothingToReport = 5,
};
StopPause check_stop_pause(int32_t start_seconds);
// The full screen as the front end of the line's waits: check_stop_pause and time_elapsed.
// It keeps nothing of its own: one is made wherever it is handed over, and the program puts
// one in force (FrontEnd) for its whole run.
class ScreenObserver final : public TransferObserver {
 public:
  OperatorRequest poll_request(int32_t start_seconds) override;
  void tick(int32_t start_seconds) override;
  unsigned request_wakes() const override;
  void progress(int32_t blocks_done, int32_t blocks_total) override;
  void status(TransferStatus status) override;
  void message(int16_t text_number, std::string_view detail) override;
  Answer ask(Question question) override;
};
// The two bells and the complete status word.
void show_xfer_complete();
// The same, then the prompt and a wait for F8.
void signal_xfer_end();
// The end of a completed write: as signal_xfer_end, and when `offer_verify` the prompt also
// offers V, which reads the terminal back and compares it with the file. True for V.
bool signal_write_end(bool offer_verify);
// Puts a status word in its place on the transfer screen (the word before it cleared).
void show_status_word(int16_t text_number, int attribute);
// Shows a status word of a running transfer, the one a pause shows again when it ends
// (until the transfer completes, or forget_running_word).
void show_running_word(int16_t text_number);
void forget_running_word();
void display_info_msg(int16_t msg);
