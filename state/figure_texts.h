// The texts the program keeps the terminal's figures in, as the screens show them: sizes
// ("%4dK") and addresses ("%5.5lXH").
#pragma once

#include <cstdint>

// Size texts: leading blanks skipped, the decimal digits up to the K ("    K" is 0).
int32_t size_text_kb(const char* size_text);
// 0 when a size text (blanks, digits) is a memory size, else the number of the text that
// says why (not a multiple of 32 K; outside 32 K to 2048 K).
int16_t mem_size_refusal(const char* size_text);
// Address texts: leading blanks skipped, the hexadecimal digits up to the H.
int32_t address_text_value(const char* adr_text);
