// The CRC-32 of an image's data, as --info shows it and the job log records it.
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32 of `n` bytes continuing from `crc` (0 to start), computed by zlib:
// crc32(b"123456789") is cbf43926.
uint32_t crc32_update(uint32_t crc, const uint8_t* data, std::size_t n);
