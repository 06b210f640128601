#include "image/data_crc.h"

#include <zlib.h>

uint32_t crc32_update(uint32_t crc, const uint8_t* data, std::size_t n) {
  // zlib takes at most a uInt's worth a call.
  constexpr std::size_t kMaxPiece = 1u << 30;
  uLong c = crc;
  while (n > 0) {
    const std::size_t piece = n < kMaxPiece ? n : kMaxPiece;
    c = crc32(c, data, static_cast<uInt>(piece));
    data += piece;
    n -= piece;
  }
  return static_cast<uint32_t>(c);
}
