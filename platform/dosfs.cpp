// Placeholder until the drive layer is in.
#include "platform/dosfs.h"

namespace platform::dos {
Error last_error() { return Error::kInvalidDrive; }
void init_drives() {}
int current_disk() { return 2; }
bool drive_valid(int d) { return d == 2; }
std::string host_path(std::string_view) { return {}; }
bool current_directory(int, char*, std::size_t) { return false; }
int open(std::string_view, OpenMode) { return -1; }
int create(std::string_view) { return -1; }
long read(int, void*, std::size_t) { return -1; }
long write(int, const void*, std::size_t) { return -1; }
long long seek(int, long long, int) { return -1; }
bool flush(int) { return false; }
bool close(int) { return false; }
bool exists(std::string_view) { return false; }
bool remove(std::string_view) { return false; }
bool rename(std::string_view, std::string_view) { return false; }
uint32_t free_space(int) { return 0; }
bool find_first(std::string_view, FindRecord*) { return false; }
bool find_next(FindRecord*) { return false; }
void find_close(FindRecord*) {}
Date today() { return Date{1996, 1, 1}; }
}  // namespace platform::dos
