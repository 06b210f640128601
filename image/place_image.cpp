/*
 * Passes an image held in memory or in a file to the platform's placing functions, and words the
 * reason when placing fails.
 */
#include "image/place_image.h"

#include <cstring>

namespace image {

platform::Placed place_image(const ImageSource& from, const platform::PlaceTarget& to) {
  // An empty file name selects the bytes in memory; may_move counts only for a file.
  if (from.file.empty()) return platform::place_bytes(to, from.data, from.size);
  return platform::place_file(to, from.file, from.may_move);
}

std::string place_failure_reason(const platform::Placed& failure, const std::string& path) {
  using platform::PlaceStep;
  switch (failure.step) {
    case PlaceStep::kTaken:
      return "the name was taken meanwhile by another file (--force replaces it)";
    case PlaceStep::kCreateScratch:
    case PlaceStep::kSyncDirectory:
      return platform::directory_of(path) + ": " + std::strerror(failure.err);
    default:
      return std::strerror(failure.err);
  }
}

}  // namespace image
