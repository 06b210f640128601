#include "support/fake_host.h"

#include <algorithm>

#include "platform/screen.h"

namespace testing_support {

FakeHost::FakeHost() : previous_(platform::current_host()) {
  platform::set_host(this);
  clear_screen_buffer();
}

FakeHost::~FakeHost() {
  platform::set_host(previous_);
}

void FakeHost::keys(std::initializer_list<int> codes) {
  last_key_ms_ = -1;
  for (int c : codes) keys_.push_back(ScriptedKey{now_ms, c});
}

void FakeHost::type(std::string_view text) {
  last_key_ms_ = -1;
  for (char c : text) keys_.push_back(ScriptedKey{now_ms, static_cast<unsigned char>(c)});
}

void FakeHost::key_at(int64_t at_ms, int code) {
  keys_.push_back(ScriptedKey{at_ms, code});
}

int FakeHost::poll_key() {
  if (keys_.empty() && on_idle) on_idle();
  if (keys_.empty() || keys_.front().at_ms > now_ms) return 0;
  const int code = keys_.front().code & 0xFF;
  keys_.pop_front();
  last_key_ms_ = now_ms;
  // Extended keys come as minus their scan code, as the keyboard gives them.
  return code >= 128 ? -(256 - code) : code;
}

unsigned FakeHost::wait(int64_t deadline_ms, unsigned wake_on) {
  ++waits;
  if (last_key_ms_ < 0 || last_key_ms_ > now_ms) last_key_ms_ = now_ms;
  // Deferred bytes stay in the tty on the real host until the wait wakes, and only a hang-up
  // wakes it early. Here they are moved in at their time all the same (the caller looks
  // only once the wait is over), which shows the hang-up when it happens; such a wait
  // wakes once.
  const bool defer = (wake_on & platform::kWakeDeferSerial) != 0;
  int advanced = 0;
  const auto woke = [&](unsigned ready) {
    wakeups += defer ? (advanced > 0 ? 1 : 0) : advanced;
    return ready;
  };
  for (int spins = 0;; ++spins) {
    platform::SerialDevice* dev = platform::attached_serial();
    if (dev != nullptr) dev->service(0);
    unsigned ready = 0;
    if (!keys_.empty() && keys_.front().at_ms <= now_ms) ready |= platform::kWakeKey;
    if (dev != nullptr && dev->rx_ready()) {
      ready |= platform::kWakeSerial;
      last_key_ms_ = now_ms;  // the line is busy: the run is not idle
    }
    if ((ready & wake_on) != 0 || now_ms >= deadline_ms || (defer && dev != nullptr && dev->gone()))
      return woke(ready);
    const bool for_keys = (wake_on & platform::kWakeKey) != 0;
    if (for_keys && keys_.empty() && on_idle) {
      on_idle();
      if (!keys_.empty()) continue;
    }
    // A program that waits on with no key left to come (a pause nobody ends) is done too.
    if (keys_.empty() && now_ms - last_key_ms_ > idle_limit_ms) throw ScriptExhausted{};
    int64_t next = deadline_ms;
    // A key only ends a wait that is for keys; one already due does not move the clock.
    if (for_keys && !keys_.empty()) next = std::min(next, keys_.front().at_ms);
    if (!for_keys && !keys_.empty() && keys_.front().at_ms > now_ms)
      next = std::min(next, keys_.front().at_ms);
    if (dev != nullptr) next = std::min(next, dev->next_due_ms());
    if (next == platform::kNoDeadline) throw ScriptExhausted{};
    if (next > now_ms) now_ms = next;
    ++advanced;
    if (spins > 1'000'000) throw ScriptExhausted{};
  }
}

void FakeHost::exit_program(int status) {
  platform::run_exit_hooks();
  throw ProgramExit{status};
}

std::string row_text(int row, int col, int len) {
  std::string out;
  for (int c = col; c < col + len && c <= platform::kCols; ++c)
    out.push_back(static_cast<char>(platform::screen().at(row, c).ch));
  return out;
}

std::string trimmed_row(int row, int col, int len) {
  std::string s = row_text(row, col, len);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

int attr_at(int row, int col) {
  return platform::screen().at(row, col).attr;
}

void clear_screen_buffer() {
  platform::screen() = platform::ScreenBuffer{};
}

int run_program(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramExit& e) {
    return e.status;
  } catch (const ScriptExhausted&) {
    return -1;
  }
  return 0;
}

}  // namespace testing_support
