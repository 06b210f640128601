// A host for tests: a virtual clock that jumps to the next thing that can happen, keys
// fed from a script, a counted bell, and an exit that ends the run instead of the process.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "line/line.h"
#include "line/transfer_observer.h"
#include "platform/host.h"
#include "platform/screen.h"
#include "screens/transfer_controls.h"

namespace testing_support {

// Thrown by FakeHost::exit_program.
struct ProgramExit {
  int status;
};
// Thrown when the program waits for a key and the script holds no more (and nothing else
// could ever happen): the scripted part of the run is over.
struct ScriptExhausted {};

class FakeHost : public platform::Host {
 public:
  FakeHost();  // installs itself, blanks the screen
  ~FakeHost() override;
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // Keys as `wait` returns them (8-bit codes), available from now on, in order.
  void keys(std::initializer_list<int> codes);
  void type(std::string_view text);
  // A key that becomes available only at virtual time `at_ms`.
  void key_at(int64_t at_ms, int code);
  // Called every time the program reads a key and none is ready (for scripting by screen
  // state); it may push keys.
  std::function<void()> on_idle;
  std::size_t keys_left() const { return keys_.size(); }

  int64_t mono_ms() override { return now_ms; }
  int64_t calendar_seconds() override { return calendar_base + now_ms / 1000; }
  platform::Date today() override { return date; }
  int poll_key() override;
  unsigned wait(int64_t deadline_ms, unsigned wake_on) override;
  void bell() override { ++bells; }
  [[noreturn]] void exit_program(int status) override;

  int64_t now_ms = 1'000'000;
  int64_t calendar_base = 820'000'000;
  platform::Date date{1996, 3, 7};
  int bells = 0;
  int waits = 0;
  int wakeups = 0;  // times a wait slept and woke again (the real host's poll() returns)
  // Virtual time a run may go on after its last key before it counts as finished.
  int64_t idle_limit_ms = 3'600'000;

 private:
  struct ScriptedKey {
    int64_t at_ms;
    int code;
  };
  std::deque<ScriptedKey> keys_;
  int64_t last_key_ms_ = -1;  // last sign of life (a key read, a byte received); -1 = not yet
  platform::Host* previous_ = nullptr;
  // The full screen is the front end of the line's waits, as in the program.
  ScreenObserver screen_;
  FrontEnd front_end_{screen_};
  // And its line, in force for the run as in the program: its ports open on their ttys (a
  // SimLink puts its own in force while it exists).
  Line line_;
  Line::InForce line_in_force_{line_};
};

// Text of screen row `row` (1-based), columns `col`..`col+len-1`, as characters.
std::string row_text(int row, int col = 1, int len = platform::kCols);
// The same without the blanks (and empty cells) at its end.
std::string trimmed_row(int row, int col = 1, int len = platform::kCols);
// Attribute of one cell.
int attr_at(int row, int col);
// Blanks the screen buffer (attribute 7) and puts the cursor home.
void clear_screen_buffer();

// Runs `body` until the program exits or the script runs out; returns the exit status,
// or -1 when the script ran out.
int run_program(const std::function<void()>& body);

}  // namespace testing_support
