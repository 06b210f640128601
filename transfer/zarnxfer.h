// What every transfer screen shows when it ends stopped or failed.
#pragma once

#include <cstdint>

// What every transfer shows when the operator stopped it: the stopped status word, the
// prompt for F8, and a wait for F8.
void show_transfer_stopped();
// What a transfer that failed on its screen shows: the failed status word, then the reason
// (a text number) through error, which waits for F8.
void show_failed_status();
void show_transfer_failed(int16_t error_number);
// A transfer that failed part way, its prompt row cleared, then as show_transfer_failed;
// a time-out also names a line that hung up (on row 25, while the message waits).
void show_exchange_failed(int16_t text_number);
