// Read and save: the read-parameters screen, the upload, the save step (file name,
// description, remarks), its questions, and the placing of the image file NAME.pos.
#pragma once

#include <cstdint>

#include "image/image_origin.h"
#include "state/text_numbers.h"

// The save step's text for a temporary file (or its directory) gone before it was placed.
using texts::kTextTempFileGone;

// Entry from the read/change sub-menu (screen 3 is already painted).
void process_memory_read();

// The save step after a good upload: 1 saved, 0 abandoned (temporary file deleted). The
// read's `origin`, when given, goes into the image's header.
int16_t get_file_info_and_save(const PosOrigin* origin = nullptr);
