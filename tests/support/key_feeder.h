// Keys handed over one at a time, as the program asks for them.
#pragma once

#include <deque>
#include <functional>
#include <string_view>
#include <vector>

#include "support/fake_host.h"

namespace testing_support {

// Gives the program the next key only when it is waiting for one and none is ready: a key
// typed while the program is busy (a beep, say) would otherwise already be there. After the
// last key, `when_done` runs once (it may inspect the screen, feed more keys, and set the
// next `when_done`).
class KeyFeeder {
 public:
  explicit KeyFeeder(FakeHost& host) : host_(host) {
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
  FakeHost& host_;
  std::deque<int> queue_;
};

}  // namespace testing_support
