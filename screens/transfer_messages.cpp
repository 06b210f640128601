// What every transfer screen shows when its port does not open, or when it ends stopped or
// failed.
#include "screens/transfer_messages.h"

#include <cstdio>
#include <cstring>

#include "console/attributes.h"
#include "console/beep.h"
#include "console/cells.h"
#include "console/cursor_and_drive.h"
#include "console/frame.h"
#include "console/keys.h"
#include "console/screen_layout.h"
#include "line/framing.h"
#include "line/line.h"
#include "screens/transfer_controls.h"
#include "state/program_state.h"
#include "state/text_numbers.h"

using namespace texts;

namespace {

using layout::kFirstCol;
using layout::kInfoLastCol;
using layout::kInfoRow;

// Row 25 from column 2 up to the gap before the screen identifier. A reason too long for it
// keeps its start ("No such device: ") and the end of the device path, which is the part
// that tells one adapter from another.
void show_port_failure(const char* why) {
  constexpr int kWidth = kInfoLastCol - layout::kTextCol;
  char line[kWidth + 1];
  const int n = static_cast<int>(std::strlen(why));
  if (n <= kWidth) {
    std::snprintf(line, sizeof line, "%s", why);
  } else {
    const char* sep = std::strstr(why, ": ");
    int head = sep != nullptr ? static_cast<int>(sep - why) + 2 : 0;
    if (head > kWidth / 2) head = 0;
    const int tail = kWidth - head - 3;
    std::snprintf(line, sizeof line, "%.*s...%s", head, why, why + (n - tail));
  }
  dxprint(line, kInfoRow, layout::kTextCol, kAttrNormal);
}

}  // namespace

int16_t check_com_port(int16_t port_number, void (*report_failure)(int16_t text_number)) {
  const char* why = "";
  switch (open_com_port(Line::in_force(), port_number, &why)) {
    case PortOpen::kOpen:
      return 1;
    case PortOpen::kNoSuchPort:
      error(ErrorKind::kMessage, kTextBadPort);
      locate_cursor(11, 12);
      cursor_on();
      return 0;
    case PortOpen::kFailed:
      break;
  }
  if (why[0] != '\0') show_port_failure(why);
  if (report_failure != nullptr)
    report_failure(kTextPortFailed);
  else
    error(ErrorKind::kMessage, kTextPortFailed);
  if (why[0] != '\0') clear_window(kInfoRow, kFirstCol, kInfoRow, kInfoLastCol);
  return 0;
}

int16_t check_com_port(int16_t port_number) {
  return check_com_port(port_number, nullptr);
}

void link_failed(int16_t text_number) {
  const Line& line = Line::in_force();
  const bool hung_up = line.hung_up();
  if (hung_up) show_port_failure(line.failure());
  error(ErrorKind::kMessage, text_number);
  if (hung_up) clear_window(kInfoRow, kFirstCol, kInfoRow, kInfoLastCol);
}

void show_failed_status() {
  show_status_word(kTextFailed, kAttrReverse);
}

void show_transfer_stopped() {
  beep(1, 1);
  show_status_word(kTextStopped, kAttrReverse);
  clear_line(layout::kPromptRow);
  dxprint(text(kTextContinuePrompt), layout::kPromptRow, layout::kTextCol, kAttrNormal);
  wait_for_continue();
  clear_line(layout::kMessageRow);
}

void show_transfer_outcome(const Outcome& outcome, bool clear_prompt) {
  if (outcome.kind == OutcomeKind::kStopped) {
    show_transfer_stopped();
    return;
  }
  if (clear_prompt) clear_line(layout::kPromptRow);
  show_failed_status();
  if (outcome.text == kTextTimeout || outcome.reason == FailReason::kHungUp)
    link_failed(outcome.text);
  else
    error(ErrorKind::kMessage, outcome.text);
}
