// What the engine tests run on instead of a screen: a host with a virtual clock and no
// keyboard, and a front end that records everything the engine tells it and answers its
// questions from a script.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "line/transfer_observer.h"
#include "platform/host.h"

namespace engine_test {

// A machine with no keyboard and no screen whose clock jumps straight to the next thing the
// line has to deliver or to the wait's deadline.
class VirtualHost final : public platform::Host {
 public:
  VirtualHost() : previous_(platform::current_host()) { platform::set_host(this); }
  ~VirtualHost() override { platform::set_host(previous_); }
  VirtualHost(const VirtualHost&) = delete;
  VirtualHost& operator=(const VirtualHost&) = delete;

  int64_t mono_ms() override { return now_ms; }
  int64_t calendar_seconds() override { return 820'000'000 + now_ms / 1000; }
  platform::Date today() override { return {1996, 3, 7}; }
  int poll_key() override { return 0; }
  void bell() override {}
  [[noreturn]] void exit_program(int status) override {
    throw std::runtime_error("the engine ended the program with status " + std::to_string(status));
  }

  unsigned wait(int64_t deadline_ms, unsigned wake_on) override {
    const bool defer = (wake_on & platform::kWakeDeferSerial) != 0;
    for (int spins = 0; spins < 1'000'000; ++spins) {
      platform::SerialDevice* dev = platform::attached_serial();
      if (dev != nullptr) dev->service(0);
      const unsigned ready =
          dev != nullptr && dev->rx_ready() ? unsigned{platform::kWakeSerial} : 0u;
      if ((ready & wake_on) != 0 || now_ms >= deadline_ms ||
          (defer && dev != nullptr && dev->gone()))
        return ready;
      int64_t next = deadline_ms;
      if (dev != nullptr) next = std::min(next, dev->next_due_ms());
      // Nothing will ever wake it: on the real host the program would hang here.
      if (next == platform::kNoDeadline)
        throw std::runtime_error("a wait for nothing that can come");
      now_ms = std::max(now_ms, next);
    }
    throw std::runtime_error("a wait that never ends");
  }

  int64_t now_ms = 1'000'000;

 private:
  platform::Host* previous_;
};

// A front end that reads no keys: it never pauses, stops only once the blocks done reach
// `stop_at_block` or `stop_when` says so, and answers each question with the next answer of
// `answers`.
class RecordingObserver final : public TransferObserver {
 public:
  OperatorRequest poll_request(int32_t) override {
    if (stop_at_block > 0 && !progress_seen.empty() && progress_seen.back().first >= stop_at_block)
      return OperatorRequest::kStop;
    if (stop_when && stop_when()) return OperatorRequest::kStop;
    return OperatorRequest::kNone;
  }
  void tick(int32_t) override { ++ticks; }
  unsigned request_wakes() const override { return platform::kWakeNone; }

  void progress(int32_t done, int32_t total) override { progress_seen.emplace_back(done, total); }
  void status(TransferStatus s) override { statuses.push_back(s); }
  void retried(Retry kind) override { retries.push_back(kind); }
  void message(int16_t text_number, std::string_view detail) override {
    messages.emplace_back(text_number, std::string(detail));
  }
  Answer ask(Question q) override {
    asked.push_back(q);
    if (answers.empty()) {
      ADD_FAILURE() << "a question nobody expected: " << static_cast<int>(q);
      return Answer::kCancel;
    }
    const Answer a = answers.front();
    answers.pop_front();
    return a;
  }

  bool saw_status(TransferStatus s) const {
    return std::find(statuses.begin(), statuses.end(), s) != statuses.end();
  }
  int retries_of(Retry kind) const {
    return static_cast<int>(std::count(retries.begin(), retries.end(), kind));
  }

  int32_t stop_at_block = 0;  // 0: never asks for a stop
  std::function<bool()> stop_when;
  std::deque<Answer> answers;

  std::vector<std::pair<int32_t, int32_t>> progress_seen;
  std::vector<TransferStatus> statuses;
  std::vector<Retry> retries;
  std::vector<std::pair<int16_t, std::string>> messages;
  std::vector<Question> asked;
  int ticks = 0;
};

}  // namespace engine_test
