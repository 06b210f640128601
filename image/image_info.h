// Image files from the shell: `zarnxu --info` shows what a header says and checks the data
// against it; `zarnxu --compare` names the 512-byte blocks in which two images differ at the
// same terminal address. "-" names standard input there, so a read can be piped into them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "image/data_crc.h"
#include "image/image_file.h"

// What an image file's header says and how much data follows it.
struct PosImageFacts {
  PosHeaderInfo info;
  int32_t kb;           // the size field
  uint32_t start;       // the start address field
  uint64_t size_bytes;  // kb * 1024
  uint64_t available;   // bytes after the header
};
// The checks --info makes: false when `path` is not an image, with the reason in `why`.
// "-" is a file of that name here: a write reads its image again, which a pipe cannot give.
bool examine_pos_image(const char* path, PosImageFacts* facts, char* why, std::size_t why_size);

// Each file's header fields, its data length against the size and the data's CRC-32 on `out`;
// a file that is not an image gets its reason on `err`. 0 when every file is an image, else 1.
int pos_info(int n_files, const char* const* files, std::FILE* out, std::FILE* err);

// Pairs the images' blocks by terminal address: the blocks of the range both hold that
// differ, then each range only one of them holds, then a count. 0 when the images hold the
// same data at the same addresses, 1 when they differ in any of that, 2 when either is not an
// image (its reason on `err`).
int pos_compare(const char* a, const char* b, std::FILE* out, std::FILE* err);
