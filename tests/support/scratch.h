// Scratch folders of a test, removed with everything in them when the test ends.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/datafile.h"
#include "platform/dosfs.h"

namespace testing_support {

// The current directory of the test, while it lives; the copy of the translation file
// installed with the program is switched off meanwhile, so only what the test writes here
// can be found.
class ScratchDir {
 public:
  ScratchDir() {
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) != nullptr) previous_ = here;
    char tmpl[] = "/tmp/zarnxu-cwd-XXXXXX";
    // A test left in the directory it was started from would write its files there.
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("cannot make a scratch directory");
    path = tmpl;
    if (chdir(path.c_str()) != 0) {
      rmdir(tmpl);
      throw std::runtime_error("cannot enter the scratch directory");
    }
    platform::datafile::set_installed_lookup(false);
    platform::dos::init_drives();
  }
  ~ScratchDir() {
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) std::perror("chdir");
    if (!path.empty()) {
      if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
          const std::string name = e->d_name;
          if (name != "." && name != "..") std::remove((path + "/" + name).c_str());
        }
        closedir(d);
      }
      rmdir(path.c_str());
    }
    platform::datafile::set_installed_lookup(true);
    platform::dos::init_drives();
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Writes `bytes` exactly as given into a file of the directory.
  void write(const std::string& name, std::string_view bytes) const {
    if (FILE* f = std::fopen((path + "/" + name).c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }

  std::string path;

 private:
  std::string previous_;
};

// Host directories behind drive letters, removed at the end.
class ScratchDrives {
 public:
  ScratchDrives() {
    char tmpl[] = "/tmp/zarnxu-drives-XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (made == nullptr) throw std::runtime_error("cannot make the scratch drives' directory");
    root_ = made;
  }
  ~ScratchDrives() {
    for (char letter : letters_) unsetenv(var(letter).c_str());
    platform::dos::init_drives();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  // Maps `letter` to a fresh directory and returns it.
  std::filesystem::path map(char letter) {
    std::filesystem::path dir = root_ / std::string(1, letter);
    std::filesystem::create_directories(dir);
    setenv(var(letter).c_str(), dir.c_str(), 1);
    letters_.push_back(letter);
    platform::dos::init_drives();
    return dir;
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  static std::string var(char letter) { return std::string("ZARNXU_DRIVE_") + letter; }
  std::filesystem::path root_;
  std::vector<char> letters_;
};

}  // namespace testing_support
