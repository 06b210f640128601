// The job log's line of a full-screen read or write, filled from the program state and the
// port in use.
#pragma once

#include <cstdint>

// What ended a transfer of the full screen, for its line.
struct ScreenJobEnd {
  const char* outcome = "complete";  // complete, differs, failed, stopped, refused
  const char* message = nullptr;     // what was shown, nullptr for nothing
  const char* proof = "none";        // as in JobRecord
  const char* verify = nullptr;      // nullptr when none ran
  int64_t differing_blocks = -1, first_differing = -1;
  // The range moved, where the program state no longer holds it: -1 takes the state's.
  int64_t start = -1, size_kb = -1;
};

// `dos_image_path` the image saved or written, nullptr when none. A log that cannot be
// written is left unwritten.
void log_screen_transfer(const char* kind, int64_t duration_ms, const ScreenJobEnd& end,
                         uint64_t bytes, const char* dos_image_path);
