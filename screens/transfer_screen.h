// The transfers on the full screen: the read into the temporary file of a save, the write of
// an image file, and the verify the end of a write offers.
#pragma once

#include <cstdint>

#include "image/image_origin.h"
#include "state/program_state.h"
#include "state/text_numbers.h"

// Shown after the message of a download that ended once a block had gone in.
using texts::kTextPartlyWritten;

// Upload of terminal memory into the temporary file: 1 every byte is in the file, 0 failed
// or stopped (the reason has been shown; the temporary file is removed). With `read_twice`
// every block is read until two replies agree, the disagreements counted against the usual
// limit, and their count and the time are shown at the end.
// A read that has every byte in the file gives its origin in `origin` (when given), for the
// header the save step writes.
int16_t input_file_from_app(bool read_twice = false, PosOrigin* origin = nullptr);
// The mark of a verified read in the information window.
void show_read_twice_mark();
// transfer_size in bytes.
int32_t get_memory_size();
// Free bytes on a drive (1 = A:), 0 for an invalid drive; saturates instead of wrapping.
uint32_t get_free_disk_space(int16_t drive_number);

// Download of an image file into the terminal: 1 written, 0 failed, -1 refused or cancelled
// before anything was sent. An image whose data does not match its origin block is refused
// (text 185); one read from a terminal with other figures is asked about first.
int16_t get_file_and_xfer(const char* file_to_xfer);
// What proved the last download's blocks (WriteProof, with the rest of what it leaves in
// last_write).
WriteProof last_write_proof();
// Why the last download ended complete before its range's end: the text shown (the
// terminal's version stops it before flash page 3, or page 3 has no memory); 0 when it wrote
// its whole range or did not complete.
int16_t last_write_early_end();
// What the last download's verify found: the blocks that differ (0 when verified) and the
// terminal address of the first; -1 while unknown (no verify finished, or none differ).
void last_write_differences(int64_t* blocks, int64_t* first_address);
// The range the last download was to write, once decided; -1 before (the program state is
// given back its own figures when the download ends).
void last_write_range(int64_t* start, int64_t* size_bytes);
