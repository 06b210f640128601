// The images on disk as the shell sees them: one image file's header, origin block and data
// check, and the images of directories, newest first (`zarnxu images`).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "image/image_origin.h"

// How far the data of an image was looked at.
enum class DataLook {
  kHeaderOnly,  // the header and the file's length: the block's CRC taken on trust
  kCrc,         // the data the block covers read and its CRC-32 compared
};

struct ImageEntry {
  std::string path;  // as found: the directory joined with the name
  std::string name;
  PosHeaderInfo info{};
  int32_t kb = 0;
  uint32_t start = 0;
  uint64_t available = 0;  // data bytes after the header
  OriginState origin_state = OriginState::kNone;
  PosOrigin origin;
  DataCheck check = DataCheck::kNoOrigin;  // with kHeaderOnly, kMatches means "not known wrong"
  bool data_read = false;                  // the CRC was computed
  uint32_t data_crc = 0;                   // when data_read
  int64_t sort_time = 0;                   // the read's time, else the header's date
};

// Reads the image at `path`: false with the reason when it is not one. With DataLook::kCrc
// the data the block covers is read and its CRC-32 compared; with kHeaderOnly a file that
// holds less data than the block covers is known not to match without reading it.
bool look_at_image(const std::string& path, DataLook look, ImageEntry* entry, std::string* why);

// The images (*.pos in any case) of each directory, newest first (by the origin's time of
// the read, else by the header's date; then by name). Files that are not images go to
// `skipped` with their reasons; false with the reason when a directory cannot be read.
bool list_images(const std::vector<std::string>& dirs, DataLook look,
                 std::vector<ImageEntry>* images, std::vector<std::string>* skipped,
                 std::string* why);
