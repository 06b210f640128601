// DOS drives and files on the host's file system.
//
// Drive C: is the host's "/" with the directory the program was started in as its current
// directory. ZARNXU_DRIVE_<letter>=<host directory> (letter in either case) adds a drive
// (current directory = its root) or moves C:. A letter without a mapping is an invalid drive.
// DOS paths use "\" (or "/"), may start with "X:", and resolve against the drive's root
// ("\...") or its current directory, component by component and without regard to case
// (an exact match is preferred; among several others the one first in byte order wins).
// "." and ".." work as in DOS and never lead above the drive's root. A component that does
// not exist keeps the name as given, so a file that is created keeps the name exactly as
// built. No host path is ever cut short: a path that does not fit is kPathTooLong.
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
  kInvalidFunction = 1,  // e.g. a seek origin other than 0, 1, 2 or before the start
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

// The error of the last failed call below (like DOS's extended error). Successful calls
// leave it as it was.
Error last_error();

// Reads the ZARNXU_DRIVE_* settings and the start directory. Called once at start-up;
// tests call it again after changing the settings. The first call below that needs the
// drives makes it when nobody has yet. Open files and searches are left alone.
void init_drives();

// Current drive, 0 = A:, 1 = B:, 2 = C: ...
int current_disk();
bool drive_valid(int drive);  // 0 = A:

// The host path a DOS path names (for messages and tests). Empty on error.
std::string host_path(std::string_view dos_path);

// As host_path, for messages: directories that do not exist keep their names as given, so
// that a message can name the path that was meant. Empty for an invalid drive.
std::string host_path_as_named(std::string_view dos_path);
// True when the DOS path names a directory that exists (a trailing "\" is allowed).
bool directory_exists(std::string_view dos_dir);
// Records the failure `err` (errno) of a call made on a host path as the last error, so that
// its words are given as any other call's.
void note_host_failure(int err);
// The host's words for the last failed call ("Permission denied", "No space left on
// device"), from the system's own error where there was one.
std::string last_error_reason();

// Current directory of a drive (0 = A:) as DOS gives it: no drive letter, no leading or
// trailing backslash ("" for the root, "WORK\IMAGES" otherwise), in the names as they are
// on disk. Returns false for an invalid drive, when the directory no longer exists, or
// when it does not fit in out_size (kPathTooLong; nothing is cut).
bool current_directory(int drive, char* out, std::size_t out_size);

enum OpenMode : unsigned {
  kRead = 1u << 0,
  kWrite = 1u << 1,
  kReadWrite = kRead | kWrite,
};

// Files are handles >= 0; every call returns -1 (or false) on failure with last_error().
// Only ordinary files open; a directory or a device is kAccessDenied. Never creates.
int open(std::string_view dos_path, OpenMode mode);
// Creates (or truncates) a file for reading and writing, permissions 0666 less the umask.
int create(std::string_view dos_path);
// Creates a file that did not exist, for reading and writing: any entry of that name, a
// symbolic link included, makes it fail with kFileExists. Nothing is followed or truncated.
int create_new(std::string_view dos_path);
// Bytes read (0 at end of file; fewer than n only at end of file) or -1.
long read(int handle, void* buf, std::size_t n);
// Bytes written or -1. A full disk writes what fits and returns that count (possibly 0)
// with last_error() kDiskFull.
long write(int handle, const void* buf, std::size_t n);
// whence: 0 start, 1 current, 2 end. Returns the new position or -1.
long long seek(int handle, long long offset, int whence);
bool flush(int handle);  // to stable storage
bool close(int handle);  // the handle is free afterwards even when this reports an error
// Reads until `n` bytes are in or the file ends: the count read, or -1 when a read fails
// (bytes read before the failure do not count).
long read_fully(int handle, void* buf, std::size_t n);

// An open file that is closed on every way out, unless it was closed before.
class FileGuard {
 public:
  explicit FileGuard(int handle = -1) : handle_(handle) {}
  ~FileGuard() {
    if (handle_ >= 0) dos::close(handle_);
  }
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;
  int handle() const { return handle_; }
  // Takes `handle` into care (the guard held none).
  void own(int handle) { handle_ = handle; }
  // Closes the file now: false when there was none or closing reported an error.
  bool close() {
    if (handle_ < 0) return false;
    const bool ok = dos::close(handle_);
    handle_ = -1;
    return ok;
  }

 private:
  int handle_;
};

bool exists(std::string_view dos_path);  // an ordinary file of that name
// An existing file that must not be replaced: its write permission is off (what DOS calls
// read-only; the owner, even root, has to turn it on first) or the user may not write it.
bool read_only(std::string_view dos_path);
bool remove(std::string_view dos_path);  // _kill
// Rename or move within one drive; replaces an existing target atomically (rename(2)).
// Fails with kNotSameDevice across drives or across the host's file systems.
bool rename(std::string_view from, std::string_view to);
// Puts the directory entry of a file on stable storage (after a rename into it): fsync of
// the directory that holds the path. False when that directory cannot be opened or synced.
bool flush_directory_of(std::string_view dos_path);

// Free bytes on a drive (1 = A:, 2 = B:, ...; 0 = the current drive, as DOS function 36h
// counts), measured at the drive's current directory and saturating at 4 GiB - 1.
// 0 for an invalid drive.
uint32_t free_space(int drive_from_1);
// Free bytes on the file system holding an existing directory, saturating the same way;
// 0 when the directory cannot be reached.
uint32_t free_space_at(std::string_view dos_dir);
// blocks * block_size, without wrapping: 0xFFFFFFFF for anything from 4 GiB - 1 up.
uint32_t saturated_bytes(uint64_t blocks, uint64_t block_size);

// Directory search: find-first and find-next over a pattern such as "C:\IMAGES\*.pos".
// Ordinary files only (no directories, no names starting with a dot). Order is the order
// the host lists them in. A search that reaches its end closes itself; find_close ends one
// early. Searches left open are reclaimed, oldest first, when a new one needs room.
struct FindRecord {
  char name[256];       // name as on disk
  uint64_t size;        // bytes
  uint32_t search = 0;  // internal: the open search this record continues (0 = none)
};
bool find_first(std::string_view pattern, FindRecord* rec);
bool find_next(FindRecord* rec);
void find_close(FindRecord* rec);

// DOS wildcard match of one file name against a pattern ("*.POS", "A?B.*"), without regard
// to case: name and extension (after the last dot) are matched separately; "?" matches
// one character or the end of its part, "*" the rest of its part.
bool name_matches(std::string_view pattern, std::string_view name);

// Today's date from the host's clock.
Date today();

}  // namespace platform::dos
