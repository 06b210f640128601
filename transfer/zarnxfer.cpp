// What the upload, the download and the flash check share.
#include "transfer/zarnxfer.h"

#include "console/attributes.h"
#include "console/beep.h"
#include "console/keys.h"
#include "console/misc.h"
#include "console/text_numbers.h"
#include "console/xferfunc_screen.h"
#include "console/zarnxu_frame.h"
#include "serial/xfercomm.h"
#include "state/program_state.h"
#include "transfer/zarnxfer_timing.h"

using namespace texts;

void show_failed_status() {
  show_status_word(kTextFailed, kAttrReverse);
}

void show_transfer_failed(int16_t error_number) {
  show_failed_status();
  error(2, error_number);
}

void show_exchange_failed(int16_t text_number) {
  clear_line(6);
  show_failed_status();
  if (text_number == kTextTimeout)
    link_failed(text_number);
  else
    error(2, text_number);
}

void show_transfer_stopped() {
  beep(1, 1);
  show_status_word(kTextStopped, kAttrReverse);
  clear_line(6);
  dxprint(text(kTextContinuePrompt), 6, 2, kAttrNormal);
  wait_for_continue();
  clear_line(24);
}
