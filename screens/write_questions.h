// The questions before a transfer: override of the size and address, and confirmation.
#pragma once

#include <cstdint>

void draw_override_screen(int16_t attribute, int16_t field);
// The size (attribute 0) or start-address (1) question: 1 answered, 0 cancelled.
int16_t process_override(int16_t attribute);
// The same, saying which: 1 the file's value, 2 the terminal's, 0 cancelled.
int16_t process_override_choice(int16_t attribute);
int16_t process_confirmation(int16_t db_prompt);
// A yes-or-no question of the same family whose row-6 line is `question`, in words: 1 yes
// (Y, or Enter on Yes), 0 no (N, Esc, F1, Up, or Enter on No). Rows 5, 6 and 24 are left blank.
int16_t ask_yes_no_line(const char* question);
