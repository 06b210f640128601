// The data files installed with the program (the translation file): where their copies live.
// A copy next to the running executable wins (the build tree, or a program unpacked with its
// files); otherwise the install's data directory, taken relative to the executable
// (bin/../share/zarnxu), so the install may live under any prefix and be moved.
#pragma once

#include <cstddef>

namespace platform::datafile {

// Host path of the installed copy of `name` (an ordinary file), written to `out` with its
// terminator. False when there is none, when the lookup is off, or when the path does not fit.
bool installed_path(const char* name, char* out, std::size_t out_size);

// Reads up to `n` bytes from the start of the installed copy of `name` with one read.
// Returns the bytes read (0 for an empty file); -1 when there is no copy that opens;
// -2 when the read failed, with the system's error number in *error_number.
long read_installed(const char* name, void* buf, std::size_t n, int* error_number);

// The directories a data file is looked for in, in order: the current directory, then (while
// the lookup is on) the program's own and the install's data directory. Writes up to `max`
// of them, each cut to its 80 characters; returns how many.
int search_directories(char (*rows)[80], int max);

// Turns the lookup of installed copies on (the default) or off, so that a run can be made
// to depend on the current directory alone.
void set_installed_lookup(bool on);

}  // namespace platform::datafile
