// The terminal's figures as the program keeps them (sizes in kilobytes, physical addresses)
// and as the screens and the image header show them: sizes "%4dK", addresses "%5.5lXH".
#pragma once

#include <array>
#include <cstdint>
#include <optional>

// A size in kilobytes; none until the terminal or the operator gave one. The terminal's
// database size may be below zero: it has none.
using SizeKb = std::optional<int32_t>;
// A physical address of the terminal's memory (up to 10FFEFH); none until known.
using Address = std::optional<uint32_t>;

// The kilobytes a size stands for in a transfer: none, and a size below zero, are 0.
constexpr int32_t kb_of(SizeKb size) {
  return size && *size > 0 ? *size : 0;
}
constexpr uint32_t address_of(Address adr) {
  return adr.value_or(0);
}

// A figure as shown: a zero-terminated text of at most six characters.
struct FigureText {
  std::array<char, 7> chars{};
  const char* c_str() const { return chars.data(); }
};
// "%4dK", in the five characters the screens give a size (a size of five digits fills them
// and loses its K); `unknown` for none.
FigureText size_text(SizeKb size, const char* unknown = "");
// "%5.5lXH"; an address of 100000H or more is its six digits in the same six places, without
// the H. `unknown` for none.
FigureText address_text(Address adr, const char* unknown = "");
// How the terminal information window shows a figure not yet known.
inline constexpr const char* kBlankSize = "    K";
inline constexpr const char* kBlankAddress = "     H";

// Parsing a size or an address typed into a field or read from an image header.
// Size texts: leading blanks skipped, the decimal digits up to the K ("    K" is 0).
int32_t size_text_kb(const char* size_text);
// Address texts: leading blanks skipped, the hexadecimal digits up to the H.
uint32_t address_text_value(const char* adr_text);

// 0 when a size is a memory size, else the number of the text that says why: not a multiple
// of 32 K (checked first), or outside 32 K to 2048 K (none and below zero among them).
int16_t mem_size_refusal(SizeKb kb);
