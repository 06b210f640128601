// Putting a read image under its name, for both front ends: the command's read held whole in
// memory, and the full screen's temporary file once its header is written. Either way the
// name holds the old file or the whole image, never a part (platform/place_file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/place_file.h"

namespace image {

// What the image is placed from: the bytes of the whole image, or the file a read went into
// (`file` not empty), which is renamed into place when `may_move` and it lies on the name's
// file system, and is gone once the image is placed.
struct ImageSource {
  const uint8_t* data = nullptr;
  std::size_t size = 0;
  std::string file;
  bool may_move = false;

  static ImageSource bytes(const uint8_t* data, std::size_t size) {
    return ImageSource{data, size, std::string(), false};
  }
  static ImageSource temporary_file(std::string file, bool may_move) {
    return ImageSource{nullptr, 0, std::move(file), may_move};
  }
};

// Scratch names beside the image: one of its own for each command, as several may save into
// one directory at once; the full screen's fixed one, which its messages name.
inline constexpr const char* kCommandScratch = ".zarnxu-XXXXXX";
inline constexpr const char* kScreenScratch = "temppos.cpy";

platform::Placed place_image(const ImageSource& from, const platform::PlaceTarget& to);

// A failure in the commands' words: the host's reason, after the directory where the scratch
// file could not be made or the directory could not be put on the disk. A name that was not to
// be replaced was free when the command looked, so another program took it meanwhile.
std::string place_failure_reason(const platform::Placed& failure, const std::string& path);

}  // namespace image
