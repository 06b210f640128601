// The images on disk from the shell: `zarnxu images` lists them with their origin, and the
// check before a write or a verify that an image's data is what was read.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "image/image_origin.h"

extern const char* const kImagesHelp;

// Before a write or a verify: 0 when the image's data matches its origin block (or it has
// none); else the bad-image status with the reason, naming the file and both CRC-32 values.
int refuse_damaged_image(const std::string& path, std::string* why);

struct ImagesJob {
  std::vector<std::string> dirs;  // none: the current directory
  bool json = false;
  bool check = false;  // read the data and compare its CRC-32, not only the header
  // Asks the terminal of --for-port its figures: 0 with them and the device it was, else the
  // exit status with the reason. Empty without --for-port.
  std::function<int(TerminalFigures*, std::string* device, std::string* why)> ask_terminal;
};

// Lists the images, newest first; the exit status.
int run_images(const ImagesJob& job);
