// Upload of terminal memory into the temporary file of a save.
#pragma once

#include <cstdint>

// Upload of terminal memory into the temporary file: 1 every byte is in the file, 0 failed
// or stopped (the reason has been shown; the temporary file is removed). With `read_twice`
// every block is read until two replies agree, the disagreements counted against the usual
// limit, and their count and the time are shown at the end.
int16_t input_file_from_app(bool read_twice = false);
// The mark of a verified read in the information window.
void show_read_twice_mark();
// transfer_size in bytes.
int32_t get_memory_size();
// Free bytes on a drive (1 = A:), 0 for an invalid drive; saturates instead of wrapping.
uint32_t get_free_disk_space(int16_t drive_number);
