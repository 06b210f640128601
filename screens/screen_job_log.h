// The job log's line of a full-screen read or write, filled from the program state and the
// port in use.
#pragma once

#include <cstdint>

// `dos_image_path` the image saved or written, nullptr when none; `proof` and `verify` as in
// JobRecord (verify nullptr when none ran). A log that cannot be written is left unwritten.
void log_screen_transfer(const char* kind, int64_t duration_ms, bool complete, uint64_t bytes,
                         const char* dos_image_path, const char* proof = "none",
                         const char* verify = nullptr);
