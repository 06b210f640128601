// The questions before a transfer: override of the size and address, and confirmation.
#pragma once

#include <cstdint>

void draw_override_screen(int16_t attribute, int16_t field);
int16_t process_override(int16_t attribute);
int16_t process_confirmation(int16_t db_prompt);
