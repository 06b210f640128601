// DOS drives and files on the host's file system.
//
// Drive C: is the host's "/" with the directory the program was started in as its current
// directory. ZARNXU_DRIVE_<letter>=<host directory> adds a drive (current directory = its
// root) or moves C:. A letter without a mapping is an invalid drive. DOS paths use "\" (or
// "/"), may start with "X:", and resolve against the drive's root ("\...") or its current
// directory, component by component and without regard to case. A file that is created
// keeps the name exactly as built. No host path is ever cut short: a path that does not fit
// is an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace platform::dos {

// DOS error codes (the ones the program's callers can see).
enum class Error : int {
  kNone = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kInvalidDrive = 15,
  kNotSameDevice = 17,
  kNoMoreFiles = 18,
  kWriteFault = 29,
  kReadFault = 30,
  kFileExists = 80,
  kDiskFull = 112,
  kPathTooLong = 206,
};

// The error of the last failed call below (like DOS's extended error).
Error last_error();

// Reads the ZARNXU_DRIVE_* settings and the start directory. Called once at start-up;
// tests call it again after changing the settings.
void init_drives();

// Current drive, 0 = A:, 1 = B:, 2 = C: ...
int current_disk();
bool drive_valid(int drive);  // 0 = A:

// The host path a DOS path names (for messages and tests). Empty on error.
std::string host_path(std::string_view dos_path);

// Current directory of a drive (0 = A:) as DOS gives it: no drive letter, no leading or
// trailing backslash ("" for the root, "WORK\IMAGES" otherwise), in the names as they are
// on disk. Returns false for an invalid drive or when the directory no longer exists.
bool current_directory(int drive, char* out, std::size_t out_size);

enum OpenMode : unsigned {
  kRead = 1u << 0,
  kWrite = 1u << 1,
  kReadWrite = kRead | kWrite,
};

// Files are handles >= 0; every call returns -1 (or false) on failure with last_error().
int open(std::string_view dos_path, OpenMode mode);
// Creates (or truncates) a file for reading and writing.
int create(std::string_view dos_path);
// Bytes read (0 at end of file) or -1.
long read(int handle, void* buf, std::size_t n);
// Bytes written or -1. A full disk writes what fits and reports the rest as not written.
long write(int handle, const void* buf, std::size_t n);
// whence: 0 start, 1 current, 2 end. Returns the new position or -1.
long long seek(int handle, long long offset, int whence);
bool flush(int handle);  // to stable storage
bool close(int handle);

bool exists(std::string_view dos_path);  // an ordinary file of that name
bool remove(std::string_view dos_path);  // _kill
// Rename or move within one drive; replaces an existing target atomically where the
// host allows it. Fails with kNotSameDevice across drives or file systems.
bool rename(std::string_view from, std::string_view to);

// Free bytes on a drive (1 = A:, 2 = B:, ... as DOS function 36h counts), saturating at
// 4 GiB - 1. 0 for an invalid drive.
uint32_t free_space(int drive_from_1);

// Directory search: find-first and find-next over a pattern such as "C:\IMAGES\*.pos".
// Ordinary files only (no directories, no names starting with a dot). Order is the order
// the host lists them in.
struct FindRecord {
  char name[256];     // name as on disk
  uint64_t size;      // bytes
  bool ok;            // internal: search active
  void* state;        // internal
};
bool find_first(std::string_view pattern, FindRecord* rec);
bool find_next(FindRecord* rec);
void find_close(FindRecord* rec);

// Today's date from the host's clock.
Date today();

}  // namespace platform::dos
