// The terminal's figures: their texts, and the texts read back into numbers.
#include "state/figure_texts.h"

#include <cctype>
#include <cstdio>

#include "state/text_numbers.h"

using namespace texts;

FigureText size_text(SizeKb size, const char* unknown) {
  FigureText t;
  if (!size) {
    std::snprintf(t.chars.data(), t.chars.size(), "%s", unknown);
    return t;
  }
  // Five characters: a size text is never wider where it is shown or stored.
  std::snprintf(t.chars.data(), t.chars.size() - 1, "%4dK", static_cast<int>(*size));
  return t;
}

FigureText address_text(Address adr, const char* unknown) {
  FigureText t;
  if (!adr) {
    std::snprintf(t.chars.data(), t.chars.size(), "%s", unknown);
    return t;
  }
  std::snprintf(t.chars.data(), t.chars.size(), *adr >= 0x100000 ? "%6.6lX" : "%5.5lXH",
                static_cast<unsigned long>(*adr));
  return t;
}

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

int16_t mem_size_refusal(SizeKb kb) {
  const int32_t value = kb_of(kb);
  if (value % 32 != 0) return kTextSizeNotMultiple;
  if (value >= 32 && value <= 2048) return 0;
  return kTextSizeOutOfRange;
}

uint32_t address_text_value(const char* adr_text) {
  const char* p = adr_text;
  while (*p == ' ') ++p;
  uint32_t value = 0;
  for (int digits = 0; std::isxdigit(static_cast<unsigned char>(*p)) && digits < 7; ++digits, ++p) {
    int c = std::toupper(static_cast<unsigned char>(*p));
    value = value * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
  }
  return value;
}
