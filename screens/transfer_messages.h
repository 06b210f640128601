// What every transfer screen shows when its port does not open, or when it ends stopped or
// failed.
#pragma once

#include <cstdint>

#include "line/outcome.h"

// Opens port `port_number` (1 = COM1) on the full screen's line, the line in force, and when it
// does not open shows why (row 25) and its message: text 69 for no such port, else text 71
// through `error`, or through `report_failure` where the screen asking paints more beside it.
int16_t check_com_port(int16_t port_number, void (*report_failure)(int16_t text_number));
int16_t check_com_port(int16_t port_number);
// The message of an exchange that failed (error type 2, waiting for F8). After a hang-up,
// row 25 says so and names the device meanwhile, as it does for a port that does not open.
void link_failed(int16_t text_number);
// What every transfer shows when the operator stopped it: the stopped status word, the
// prompt for F8, and a wait for F8.
void show_transfer_stopped();
// The failed status word, put where every transfer screen has it.
void show_failed_status();
// How a transfer that did not complete ended, on its screen: stopped as show_transfer_stopped;
// failed as the failed status word, then its text through error, which waits for F8 (with
// `clear_prompt`, the prompt row cleared first). A time-out, or a line that hung up, also
// names the device of a line that hung up (on row 25, while the message waits).
void show_transfer_outcome(const Outcome& outcome, bool clear_prompt);
