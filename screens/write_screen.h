// Write to terminal: the write screen (drive, directory, file list); the list is the file
// picker's (screens/file_picker.h).
#pragma once

#include <cstdint>

// Entry from the main menu (screen 10 is already painted).
void process_memory_write();
