// The terminal information query on the screens that need the terminal's figures: the hint
// while it runs, the dialog of a stop, the message of a failure.
#include "screens/query_screen.h"

#include "console/attributes.h"
#include "console/beep.h"
#include "console/cells.h"
#include "console/cursor_and_drive.h"
#include "console/field_editor.h"
#include "console/keys.h"
#include "line/terminal_query.h"
#include "screens/transfer_controls.h"
#include "screens/transfer_messages.h"
#include "state/exchange_modes.h"
#include "state/program_state.h"
#include "state/text_numbers.h"

using namespace texts;

namespace {

// The operator stopped the query: say so and wait for CONTINUE.
void stop_dialog() {
  beep(1, 1);
  clear_line(24);  // the query's hint goes
  dxprint(text(kTextQueryStopped), 24, 2, kAttrReverse);
  clear_line(6);
  dxprint(text(kTextContinuePrompt), 6, 2, kAttrNormal);
  wait_for_continue();
  clear_line(24);
}

}  // namespace

int16_t read_pos_parameters() {
  operation = kExchangeQuery;
  if (check_com_port(com_port) == 0) return 0;
  ScreenObserver screen;
  const Outcome outcome = query_terminal(Line::in_force(), screen);
  switch (outcome.kind) {
    case OutcomeKind::kComplete:
      break;
    case OutcomeKind::kStopped:
      stop_dialog();
      break;
    case OutcomeKind::kRefused:
      // A terminal size that is no memory size.
      check_mem_size(memory_size);
      break;
    case OutcomeKind::kFailed:
      clear_line(6);
      link_failed(outcome.text);
      break;
  }
  operation = kExchangeRead;
  // Whatever way the query ended, the hint of row 24 goes.
  clear_line(24);
  return outcome.ok() ? 1 : 0;
}
