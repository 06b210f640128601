// Files named by host paths, as the shell gives them (the screens use DOS paths instead).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// An ordinary file opened for reading; closed when it goes.
class HostFile {
 public:
  HostFile() = default;
  ~HostFile();
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  // False when it cannot be opened or is not an ordinary file, with the reason in `why`.
  bool open(const char* path, char* why, std::size_t why_size);
  // Standard input read to its end and served from memory, so a pipe reads as a file does.
  // False when it is a terminal, cannot be read, or holds more than any image could.
  bool open_stdin(char* why, std::size_t why_size);
  // Reads up to `n` bytes, fewer only at the end of the file; -1 on a read error (the reason
  // in `why`).
  long read(void* buf, std::size_t n, char* why, std::size_t why_size);
  // Length of the file when it was opened.
  uint64_t size() const { return size_; }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  bool from_memory_ = false;
  std::vector<uint8_t> held_;  // standard input, when it is the file
  std::size_t at_ = 0;
};

// The names in directory `dir` whose last four characters are `ext` in any case (".pos"),
// unsorted. False with the reason when the directory cannot be read.
bool list_directory(const char* dir, const char* ext, std::vector<std::string>* names,
                    std::string* why);

}  // namespace platform
