// The texts the program keeps the terminal's figures in.
#include "state/figure_texts.h"

#include <cctype>

#include "state/text_numbers.h"

using namespace texts;

int32_t size_text_kb(const char* size_text) {
  const char* p = size_text;
  while (*p == ' ') ++p;
  int32_t kb = 0;
  // Sizes have at most four digits; more would not be a size this program writes.
  for (int digits = 0; std::isdigit(static_cast<unsigned char>(*p)) && digits < 7; ++digits, ++p) {
    kb = kb * 10 + (*p - '0');
  }
  return kb;
}

int16_t mem_size_refusal(const char* size_text) {
  int64_t value = 0;
  if (size_text != nullptr) {
    const char* p = size_text;
    while (*p == ' ' || *p == '\t') ++p;
    for (; *p >= '0' && *p <= '9'; ++p)
      if (value < 1'000'000'000'000) value = value * 10 + (*p - '0');
  }
  if (value % 32 != 0) return kTextSizeNotMultiple;
  if (value >= 32 && value <= 2048) return 0;
  return kTextSizeOutOfRange;
}

int32_t address_text_value(const char* adr_text) {
  const char* p = adr_text;
  while (*p == ' ') ++p;
  int32_t value = 0;
  for (int digits = 0; std::isxdigit(static_cast<unsigned char>(*p)) && digits < 7; ++digits, ++p) {
    int c = std::toupper(static_cast<unsigned char>(*p));
    value = value * 16 + (c <= '9' ? c - '0' : c - 'A' + 10);
  }
  return value;
}
