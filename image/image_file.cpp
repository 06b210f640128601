#include "image/image_file.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/dosfs.h"
#include "state/program_state.h"
#include "state/text_numbers.h"

using namespace texts;

namespace {

// Copies `text` into its fixed place, blank-padded. False when it is longer than the place.
bool put_field(uint8_t* out, std::size_t at, std::size_t width, const char* text) {
  std::size_t n = std::strlen(text);
  if (n > width) return false;
  std::memcpy(out + at, text, n);
  return true;
}

void copy_text(char* out, const uint8_t* from, std::size_t n) {
  std::memcpy(out, from, n);
  out[n] = '\0';
}

}  // namespace

bool build_pos_header(uint8_t* out, const char* description, const char* date, int32_t kb,
                      uint32_t start_adr, const char* remarks) {
  std::memset(out, ' ', kPosHeaderLen);
  bool ok = put_field(out, kPosDescriptionAt, kPosDescriptionLen, description) &&
            put_field(out, kPosDateAt, kPosDateLen, date) &&
            put_field(out, kPosSizeAt, kPosSizeLen, size_text(kb).c_str()) &&
            put_field(out, kPosStartAdrAt, kPosStartAdrLen, address_text(start_adr).c_str()) &&
            put_field(out, kPosRemarksAt, kPosRemarksLen, remarks);
  if (!ok) {
    std::memset(out, ' ', kPosHeaderLen);
    return false;
  }
  out[kPosMarkerAt] = 0xFF;
  std::memset(out + kPosFillerAt, 0xFF, kPosFillerLen);
  return true;
}

bool build_pos_header_from_state(uint8_t* out) {
  // Without the figures of a read there is nothing to describe.
  if (!transfer_size || !transfer_start_adr) return false;
  return build_pos_header(out, save_description, save_date, *transfer_size, *transfer_start_adr,
                          save_remarks);
}

int16_t pos_header_length(const uint8_t* first_128) {
  if (first_128[45] != 'K' && first_128[46] == 'K') return kPosHeaderLen;
  return kOldPosHeaderLen;
}

void parse_pos_header(const uint8_t* header, int16_t header_len, PosHeaderInfo* info) {
  info->header_len = header_len;
  copy_text(info->description, header + 0, 32);
  copy_text(info->date, header + 32, 10);
  if (header_len == kPosHeaderLen) {
    copy_text(info->size, header + 42, 5);
    copy_text(info->start_adr, header + 48, 6);
    copy_text(info->remarks, header + 54, 64);
  } else {
    info->size[0] = ' ';
    copy_text(info->size + 1, header + 42, 4);
    copy_text(info->start_adr, header + 46, 6);
    copy_text(info->remarks, header + 52, 64);
  }
}

int16_t read_pos_header(int handle, uint8_t* header_buffer, PosHeaderInfo* info) {
  if (platform::dos::read_fully(handle, header_buffer, kOldPosHeaderLen) != kOldPosHeaderLen)
    return 0;
  int16_t len = pos_header_length(header_buffer);
  if (len == kPosHeaderLen && platform::dos::read_fully(handle, header_buffer + kOldPosHeaderLen,
                                                        kPosHeaderLen - kOldPosHeaderLen) !=
                                  kPosHeaderLen - kOldPosHeaderLen) {
    return 0;
  }
  if (info != nullptr) parse_pos_header(header_buffer, len, info);
  return 1;
}

bool pos_size_valid(const char* size_text) {
  const char* p = size_text;
  while (*p == ' ') ++p;
  const char* digits = p;
  while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
  const auto n = p - digits;
  return n >= 1 && n <= 4 && p[0] == 'K' && p[1] == '\0' && size_text_kb(size_text) > 0;
}

bool pos_address_valid(const char* adr_text) {
  for (int i = 0; i < 5; ++i) {
    const char c = adr_text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return adr_text[5] == 'H' && adr_text[6] == '\0';
}

bool dos_file_path(char* out, std::size_t out_size, char drive_letter, const char* cut_directory,
                   const char* file_name) {
  int n;
  if (cut_directory[0] == '\0') {
    n = std::snprintf(out, out_size, "%c:%s", drive_letter, file_name);
  } else if (std::strcmp(cut_directory, "\\") == 0) {
    n = std::snprintf(out, out_size, "%c:\\%s", drive_letter, file_name);
  } else {
    n = std::snprintf(out, out_size, "%c:%s\\%s", drive_letter, cut_directory, file_name);
  }
  if (n < 0 || static_cast<std::size_t>(n) >= out_size) {
    if (out_size > 0) out[0] = '\0';
    return false;
  }
  return true;
}
