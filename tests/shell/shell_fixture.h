// Helpers of the shell and console tests: a private current directory with a translation
// file of the test's own, and keys handed over one at a time as the program asks for them.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datafile.h"
#include "platform/dosfs.h"
#include "support/fake_host.h"

namespace shell_testing {

// The current directory of the test, while it lives; the copy of the translation file
// installed with the program is switched off meanwhile, so only what the test writes here
// can be found.
class ScratchDir {
 public:
  ScratchDir() {
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) != nullptr) previous_ = here;
    char tmpl[] = "/tmp/zarnxu-shell-XXXXXX";
    if (mkdtemp(tmpl) != nullptr) path = tmpl;
    if (!path.empty() && chdir(path.c_str()) != 0) path.clear();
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

// A translation file whose text N reads "T<N>", for texts 1..count, LF line ends.
inline std::string numbered_texts(int count) {
  std::string out;
  for (int n = 1; n <= count; ++n) out += "T" + std::to_string(n) + "\n";
  return out;
}

// Gives the program the next key only when it is waiting for one and none is ready: a key
// typed while the program is busy (a beep, say) would otherwise already be there. After the
// last key, `when_done` runs once (it may inspect the screen, feed more keys, and set the
// next `when_done`).
class KeyFeeder {
 public:
  explicit KeyFeeder(testing_support::FakeHost& host) : host_(host) {
    host_.on_idle = [this] {
      if (queue_.empty() && when_done) {
        auto done = std::move(when_done);
        when_done = nullptr;
        done();
      }
      if (!queue_.empty()) {
        host_.keys({queue_.front()});
        queue_.pop_front();
      }
    };
  }
  ~KeyFeeder() { host_.on_idle = nullptr; }
  KeyFeeder(const KeyFeeder&) = delete;
  KeyFeeder& operator=(const KeyFeeder&) = delete;

  void add(const std::vector<int>& keys) { queue_.insert(queue_.end(), keys.begin(), keys.end()); }
  void add(std::string_view typed) {
    for (char c : typed) queue_.push_back(static_cast<unsigned char>(c));
  }
  std::size_t left() const { return queue_.size(); }

  std::function<void()> when_done;

 private:
  testing_support::FakeHost& host_;
  std::deque<int> queue_;
};

}  // namespace shell_testing
