// The transfer clock, the operator's pause / stop / continue keys, the end-of-transfer
// signal and the information line.
#include "screens/transfer_controls.h"

#include <charconv>
#include <cstring>

#include "console/attributes.h"
#include "console/beep.h"
#include "console/cells.h"
#include "console/cursor_and_drive.h"
#include "console/keys.h"
#include "console/screen_layout.h"
#include "line/framing.h"
#include "platform/host.h"
#include "screens/progress_graph.h"
#include "screens/write_questions.h"
#include "state/exchange_modes.h"
#include "state/figure_texts.h"
#include "state/program_state.h"
#include "state/text_numbers.h"

using namespace texts;

namespace {

using layout::kInfoRow;
using layout::kMessageRow;
using layout::kPromptRow;
using layout::kTextCol;
using layout::transfer::kClock;
using layout::transfer::kStatus;

// While paused with the clock on screen, how often the sleep wakes to move the clock on.
// The calendar clock has whole seconds only, so a quarter second keeps it close.
constexpr int64_t kClockRefreshMs = 250;
// Gap between the two end-of-transfer bells, so the terminal sounds both.
constexpr uint32_t kBellGapTicks = 2;

// Only the reads and writes of the basic command set keep the clock running while paused.
bool clock_runs_while_paused() {
  return operation == kExchangeRead || operation == kExchangeWrite;
}

// Every transfer screen, of either command set, has the status word; the terminal query
// has none.
bool shows_status() {
  return operation == kExchangeRead || operation == kExchangeWrite ||
         operation == kExchangePagedRead || operation == kExchangePagedWrite;
}

// The terminal query (parameters or version): F1 and Esc, the keys that leave a screen,
// stop it as F6 does.
bool querying_terminal() {
  return operation == kExchangeQuery || operation == kExchangeVersion;
}

void show_status(int16_t text_number) {
  show_status_word(text_number, kAttrNormal);
}

void restore_prompt() {
  char prompt[sizeof sav_text];
  std::memcpy(prompt, sav_text, sizeof prompt);
  prompt[sizeof prompt - 1] = '\0';
  dxprint(prompt, kPromptRow, kTextCol, kAttrNormal);
}

// Sleeps until a key comes and returns it (8-bit code). While paused with the clock shown
// the clock keeps running; otherwise the prompt row stays blank.
int pause_key(int32_t start_seconds) {
  platform::Host& h = platform::host();
  for (;;) {
    const int16_t k = inkey();
    if (k != 0) return k & 0xFF;
    if (clock_runs_while_paused()) {
      time_elapsed(start_seconds);
      h.wait(h.mono_ms() + kClockRefreshMs, platform::kWakeKey);
    } else {
      h.wait(platform::kNoDeadline, platform::kWakeKey);
    }
  }
}

// A pause lasts until F8 (go on) or F6 (stop); any other key only beeps, so a stray key
// can never decide what the next one does.
StopPause pause(int32_t start_seconds) {
  dxprint(text(kTextPauseHint), kMessageRow, kTextCol, kAttrReverse);
  clear_line(kPromptRow);
  dxprint(text(kTextContinuePrompt), kPromptRow, kTextCol, kAttrNormal);
  if (shows_status()) show_status(kTextPaused);

  for (;;) {
    int k = pause_key(start_seconds);
    if (k == key::kCtrlC) k = key::kF6;
    if (k == key::kF6 || k == key::kF8) {
      // The stopped word is the caller's to show; going on shows the running one.
      if (k == key::kF8 && shows_status())
        show_status(running_status_word != 0 ? running_status_word : kTextRunning);
      clear_line(kMessageRow);
      clear_line(kPromptRow);
      restore_prompt();
      return k == key::kF6 ? StopPause::kStopRequested : StopPause::kPausedAndResumed;
    }
    beep(1, 1);
  }
}

}  // namespace

int32_t read_start_time() {
  dxprint("00:00", kClock.row, kClock.col, kAttrNormal);
  return platform::now_seconds();
}

void time_elapsed(int32_t start_seconds) {
  int32_t elapsed = static_cast<int32_t>(static_cast<uint32_t>(platform::now_seconds()) -
                                         static_cast<uint32_t>(start_seconds));
  // A wall clock set back during a transfer must not show a negative time.
  if (elapsed < 0) elapsed = 0;
  // mm:ss, the minutes at least two digits. Every wait for a reply comes here, so the clock
  // is put together by hand rather than through the formatter.
  char clock[24];
  const int32_t minutes = elapsed / 60;
  const int32_t seconds = elapsed % 60;
  char* p = clock;
  if (minutes < 10) *p++ = '0';
  p = std::to_chars(p, clock + sizeof clock - 4, minutes).ptr;
  *p++ = ':';
  *p++ = static_cast<char>('0' + seconds / 10);
  *p++ = static_cast<char>('0' + seconds % 10);
  *p = '\0';
  dxprint(clock, kClock.row, kClock.col, kAttrNormal);
}

StopPause check_stop_pause(int32_t start_seconds) {
  const int16_t k = inkey();
  if (k == 0) return StopPause::kNothingToReport;
  beep(1, 1);
  const int code = k & 0xFF;
  // Ctrl-C stops as F6 does: the program never ends with a half-written terminal.
  if (code == key::kF6 || code == key::kCtrlC) return StopPause::kStopRequested;
  if (querying_terminal() && (code == key::kEsc || code == key::kF1))
    return StopPause::kStopRequested;
  if (code == key::kF5) return pause(start_seconds);
  beep(1, 1);
  clear_line(kPromptRow);
  restore_prompt();
  return StopPause::kNothingToReport;
}

// Status words differ in length: each clears the field of the one before.
void show_status_word(int16_t text_number, int attribute) {
  clear_window(kStatus.row, kStatus.col, kStatus.row, layout::transfer::kStatusLastCol);
  dxprint(text(text_number), kStatus.row, kStatus.col, attribute);
}

void show_running_word(int16_t text_number) {
  running_status_word = text_number;
  show_status(text_number);
}

void forget_running_word() {
  running_status_word = 0;
}

void show_xfer_complete() {
  forget_running_word();
  platform::Host& h = platform::host();
  locate_cursor(100, 100);
  h.bell();
  const int64_t gap_end = platform::tick_deadline_ms(kBellGapTicks);
  while (h.mono_ms() < gap_end) h.wait(gap_end, platform::kWakeNone);
  h.bell();
  cursor_off();

  show_status(kTextComplete);
}

void signal_xfer_end() {
  show_xfer_complete();
  clear_line(kPromptRow);
  dxprint(text(kTextContinuePrompt), kPromptRow, kTextCol, kAttrNormal);
  wait_for_continue();
}

bool signal_write_end(bool offer_verify) {
  if (!offer_verify) {
    signal_xfer_end();
    return false;
  }
  show_xfer_complete();
  clear_line(kPromptRow);
  dxprint(text(kTextContinueOrVerify), kPromptRow, kTextCol, kAttrNormal);
  for (;;) {
    const int k = wait();
    if (k == key::kF8) return false;
    if (k == 'v' || k == 'V') return true;
    beep(1, 1);
  }
}

void display_info_msg(int16_t msg) {
  // Up to the screen identifier, which stays.
  clear_window(kInfoRow, layout::kFirstCol, kInfoRow, layout::kInfoLastCol);
  dxprint(text(msg), kInfoRow, layout::kFirstCol, kAttrReverse);
}

OperatorRequest ScreenObserver::poll_request(int32_t start_seconds) {
  switch (check_stop_pause(start_seconds)) {
    case StopPause::kStopRequested:
      return OperatorRequest::kStop;
    case StopPause::kPausedAndResumed:
      return OperatorRequest::kResumed;
    case StopPause::kNothingToReport:
      break;
  }
  return OperatorRequest::kNone;
}

void ScreenObserver::tick(int32_t start_seconds) {
  time_elapsed(start_seconds);
}

unsigned ScreenObserver::request_wakes() const {
  return platform::kWakeKey;
}

void ScreenObserver::progress(int32_t blocks_done, int32_t blocks_total) {
  update_graph(static_cast<int16_t>(blocks_total), static_cast<int16_t>(blocks_done));
}

// The screen has a word for the verify; a write in doubt shows none of its own.
void ScreenObserver::status(TransferStatus status) {
  if (status == TransferStatus::kVerifying) show_running_word(kTextVerifying);
}

// The query's hint goes on the message line, a flash write's reasons on the information line.
void ScreenObserver::message(int16_t text_number, std::string_view) {
  if (text_number == kTextAskingTerminal)
    dxprint(text(text_number), kMessageRow, kTextCol, kAttrReverse);
  else
    display_info_msg(text_number);
}

Answer ScreenObserver::ask(Question question) {
  switch (question) {
    case Question::kSizeDiffers:
    case Question::kAddressDiffers: {
      const int16_t choice = process_override_choice(question == Question::kSizeDiffers ? 0 : 1);
      return choice == 1 ? Answer::kFile : choice == 2 ? Answer::kTerminal : Answer::kCancel;
    }
    case Question::kConfirmWrite: {
      const int16_t db_write = address_of(transfer_start_adr) / 16 < 0x8000 ? 1 : 0;
      return process_confirmation(db_write) != 0 ? Answer::kYes : Answer::kCancel;
    }
  }
  return Answer::kCancel;
}
