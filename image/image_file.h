// Terminal image files (NAME.pos): the header in front of the memory image, in the form this
// program writes (256 bytes) and the older form it still reads (128 bytes), and the size and
// address texts the header carries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state/figure_texts.h"

inline constexpr int16_t kPosHeaderLen = 256;     // the header this program writes
inline constexpr int16_t kOldPosHeaderLen = 128;  // the older header, read only

// Field places of the current header.
inline constexpr std::size_t kPosDescriptionAt = 0, kPosDescriptionLen = 32;
inline constexpr std::size_t kPosDateAt = 32, kPosDateLen = 10;
inline constexpr std::size_t kPosSizeAt = 42, kPosSizeLen = 5;          // "%4dK"
inline constexpr std::size_t kPosMarkerAt = 47;                         // 0xFF
inline constexpr std::size_t kPosStartAdrAt = 48, kPosStartAdrLen = 6;  // "%5.5lXH"
inline constexpr std::size_t kPosRemarksAt = 54, kPosRemarksLen = 64;
inline constexpr std::size_t kPosFillerAt = 118, kPosFillerLen = 137;  // 0xFF up to byte 254

// What a reader takes from a header, as zero-terminated texts. `size` always reads like
// "%4dK" (the older four-character field gets a leading blank).
struct PosHeaderInfo {
  char description[33];
  char date[11];
  char size[6];
  char start_adr[7];
  char remarks[65];
  int16_t header_len;  // 128 or 256: where the image data begins
};

// Builds the 256-byte header: description, date, the size ("%4dK"), 0xFF, the start address
// ("%5.5lXH"), remarks, then 0xFF up to byte 254 and a blank at 255. Each field goes to its
// own place, padded with blanks (a longer text is an error: returns false and leaves `out`
// all blanks).
bool build_pos_header(uint8_t* out, const char* description, const char* date, int32_t kb,
                      uint32_t start_adr, const char* remarks);
// The same from save_description, save_date, transfer_size, transfer_start_adr, save_remarks.
bool build_pos_header_from_state(uint8_t* out);

// The recognition rule on the first 128 bytes: 256 when byte 45 is not K and byte 46 is K,
// else 128.
int16_t pos_header_length(const uint8_t* first_128);

// Takes the fields out of a header of `header_len` bytes (128 or 256).
void parse_pos_header(const uint8_t* header, int16_t header_len, PosHeaderInfo* info);

// Reads and recognises the header of an open image file (platform::dos handle) from its
// current position into `header_buffer` (256 bytes); the file is left at the first data byte.
// 1 = read (info filled when not null); 0 = the file is shorter than its header (text 61 is
// the caller's to show).
int16_t read_pos_header(int handle, uint8_t* header_buffer, PosHeaderInfo* info);

// True when a header's size text (as PosHeaderInfo::size) is a size: blanks, one to four
// digits, a K, and more than 0 K. A header of 0xFF or NUL bytes has none.
bool pos_size_valid(const char* size_text);
// True when a header's start address text (as PosHeaderInfo::start_adr) is an address as the
// program writes it: five upper-case hexadecimal digits and an H.
bool pos_address_valid(const char* adr_text);

// DOS path of a file in a drive and a directory already cut by strip_off_excess: an empty
// directory gives "D:name", a lone backslash "D:\name", any other "D:dir\name". False when it
// does not fit in `out_size` (nothing usable is left in `out`).
bool dos_file_path(char* out, std::size_t out_size, char drive_letter, const char* cut_directory,
                   const char* file_name);
