// Upload of terminal memory into the temporary file of a save.
#pragma once

#include <cstdint>

// Upload of terminal memory into the temporary file: 1 every byte is in the file, 0 failed
// or stopped (the reason has been shown).
int16_t input_file_from_app();
// transfer_size in bytes.
int32_t get_memory_size();
// Free bytes on a drive (1 = A:), 0 for an invalid drive; saturates instead of wrapping.
uint32_t get_free_disk_space(int16_t drive_number);
