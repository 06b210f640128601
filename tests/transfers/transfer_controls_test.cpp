// The transfer clock, pause / stop / continue, the end-of-transfer signal and the
// information line.
#include "screens/transfer_controls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "console/cells.h"
#include "console/keys.h"
#include "platform/screen.h"
#include "state/program_state.h"
#include "support/fake_host.h"

namespace {

using testing_support::attr_at;
using testing_support::FakeHost;
using testing_support::row_text;

class Operator : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    xfer_text[35] = "PRESS F8";
    xfer_text[73] = "COMPLETE";
    xfer_text[83] = "PAUSED - F8 GOES ON";
    xfer_text[87] = "PAUSE";
    xfer_text[88] = "BUSY ";
    xfer_text[121] = "PAGE ONE";
    std::strcpy(sav_text, "THE PROMPT");
    operation = 2;
  }
  // What the transfer screen shows while it runs.
  void running_screen() {
    dxprint(sav_text, 6, 2, 7);
    dxprint(text(88), 11, 19, 7);
  }
  // Keys one second apart, the first now, the way an operator types them (a beep's tone is
  // over before the next key arrives).
  void typed(std::initializer_list<int> codes, int64_t first_in_ms = 0) {
    int64_t at = host.now_ms + first_in_ms;
    for (int c : codes) {
      host.key_at(at, c);
      at += 1000;
    }
  }
  static std::string prompt_row() { return row_text(6, 1, 20); }
  static std::string status() { return row_text(11, 19, 5); }
  static std::string clock() { return row_text(11, 53, 6); }
  FakeHost host;
};

// ---- Clock ----

TEST_F(Operator, ClockShowsMinutesAndSeconds) {
  const struct {
    int64_t seconds;
    const char* shown;
  } cases[] = {{0, "00:00 "},   {59, "00:59 "},   {425, "07:05 "}, {600, "10:00 "},
               {760, "12:40 "}, {6000, "100:00"}, {7389, "123:09"}};
  for (const auto& c : cases) {
    testing_support::clear_screen_buffer();
    const int32_t start = read_start_time();
    EXPECT_EQ(clock(), "00:00 ");
    EXPECT_EQ(attr_at(11, 53), 7);
    host.now_ms += c.seconds * 1000;
    time_elapsed(start);
    EXPECT_EQ(clock(), c.shown) << c.seconds;
  }
}

TEST_F(Operator, ClockCountsOnWhenTheSecondsWrapAndNeverGoesNegative) {
  host.calendar_base = 0x7FFFFFF0LL - host.now_ms / 1000;  // 16 s before 32 bits run out
  const int32_t start = read_start_time();
  host.now_ms += 75'000;
  time_elapsed(start);
  EXPECT_EQ(clock(), "01:15 ");

  const int32_t later = read_start_time();
  testing_support::clear_screen_buffer();
  host.calendar_base -= 3600;  // the wall clock is set back an hour
  time_elapsed(later);
  EXPECT_EQ(clock(), "00:00 ");
}

// ---- Stop and pause ----

TEST_F(Operator, NoKeyReturnsAtOnce) {
  const int64_t before = host.now_ms;
  EXPECT_EQ(check_stop_pause(read_start_time()), StopPause::kNothingToReport);
  EXPECT_EQ(host.waits, 0);
  EXPECT_EQ(host.now_ms, before);
  EXPECT_EQ(host.bells, 0);
}

TEST_F(Operator, StopAndStrayKeysOutsideAPause) {
  const struct {
    int key;
    StopPause result;
    int bells;
  } cases[] = {{key::kF6, StopPause::kStopRequested, 1},
               {'x', StopPause::kNothingToReport, 2},
               {key::kF8, StopPause::kNothingToReport, 2},
               {key::kEnter, StopPause::kNothingToReport, 2},
               // They stop the terminal query only, never a transfer.
               {key::kEsc, StopPause::kNothingToReport, 2},
               {key::kF1, StopPause::kNothingToReport, 2}};
  for (const auto& c : cases) {
    host.bells = 0;
    running_screen();
    dxprint("SOMETHING ELSE ON ROW SIX", 6, 2, 7);
    host.keys({c.key});
    EXPECT_EQ(check_stop_pause(0), c.result) << c.key;
    EXPECT_EQ(host.bells, c.bells) << c.key;
    if (c.result == StopPause::kNothingToReport) {
      EXPECT_EQ(prompt_row(), " THE PROMPT         ") << c.key;
    }
  }
}

TEST_F(Operator, PauseShowsItselfThenContinueResumes) {
  const int32_t start = read_start_time();
  running_screen();
  std::string paused_prompt, paused_hint, paused_status;
  int hint_attr = 0;
  host.keys({key::kF5});
  bool seen = false;
  host.on_idle = [&] {
    if (seen) return;
    seen = true;
    paused_prompt = prompt_row();
    paused_hint = row_text(24, 1, 21);
    hint_attr = attr_at(24, 2);
    paused_status = status();
    host.key_at(host.now_ms + 75'500, key::kF8);
  };
  EXPECT_EQ(check_stop_pause(start), StopPause::kPausedAndResumed);

  EXPECT_EQ(paused_prompt, " PRESS F8           ");
  EXPECT_EQ(paused_hint, " PAUSED - F8 GOES ON ");
  EXPECT_EQ(hint_attr, 0x70);
  EXPECT_EQ(paused_status, "PAUSE");
  // After it: running again, prompt back, hint gone.
  EXPECT_EQ(status(), "BUSY ");
  EXPECT_EQ(prompt_row(), " THE PROMPT         ");
  EXPECT_EQ(row_text(24), std::string(80, ' '));
  EXPECT_EQ(host.bells, 1);
  // The clock ran on through the pause, and the pause slept rather than spun.
  EXPECT_EQ(clock(), "01:15 ");
  EXPECT_LT(host.waits, 400);
}

// The paged command set's transfers show paused and running as the basic set's do; the
// terminal query has no status word. Only the basic set's clock runs on while paused.
TEST_F(Operator, PauseOfOtherExchangesLeavesTheClockAlone) {
  const struct {
    int16_t op;
    const char* status_paused;
    const char* status_after;
  } cases[] = {{6, "PAUSE", "BUSY "}, {7, "PAUSE", "BUSY "}, {1, "     ", "     "}};
  for (const auto& c : cases) {
    operation = c.op;
    host.waits = 0;
    testing_support::clear_screen_buffer();
    dxprint(sav_text, 6, 2, 7);
    dxprint("12:34", 11, 53, 7);
    std::string paused_status;
    bool seen = false;
    host.on_idle = [&] {
      if (seen) return;
      seen = true;
      paused_status = status();
      host.key_at(host.now_ms + 600'000, key::kF8);
    };
    host.keys({key::kF5});
    EXPECT_EQ(check_stop_pause(0), StopPause::kPausedAndResumed) << c.op;
    EXPECT_EQ(paused_status, c.status_paused) << c.op;
    EXPECT_EQ(status(), c.status_after) << c.op;
    EXPECT_EQ(clock(), "12:34 ") << c.op;
    EXPECT_EQ(prompt_row(), " THE PROMPT         ") << c.op;
    EXPECT_EQ(row_text(24), std::string(80, ' ')) << c.op << ": the hint goes with the pause";
    EXPECT_LE(host.waits, 3) << c.op;  // the beep's tone, then ten minutes paused in one sleep
    host.on_idle = nullptr;
  }
}

TEST_F(Operator, StopDuringAPause) {
  running_screen();
  typed({key::kF5, key::kF6});
  EXPECT_EQ(check_stop_pause(0), StopPause::kStopRequested);
  EXPECT_EQ(row_text(24), std::string(80, ' '));
  EXPECT_EQ(prompt_row(), " THE PROMPT         ");
  EXPECT_EQ(host.bells, 1);
}

// In a pause only F8 goes on and F6 always stops: any other key beeps, the pause and its
// screen stay, and the key after it is judged on its own.
TEST_F(Operator, WrongKeysInAPauseOnlyBeep) {
  const struct {
    std::vector<int> keys;  // after the F5 that starts the pause
    StopPause result;
  } cases[] = {{{key::kF5, 'x', key::kF6}, StopPause::kStopRequested},
               {{'q', key::kF6}, StopPause::kStopRequested},
               {{key::kEnter, key::kF1, key::kF5, key::kF8}, StopPause::kPausedAndResumed}};
  for (int16_t op : {int16_t{2}, int16_t{7}}) {
    for (const auto& c : cases) {
      operation = op;
      host.bells = 0;
      testing_support::clear_screen_buffer();
      running_screen();
      typed({key::kF5});
      const std::size_t wrong = c.keys.size() - 1;
      std::vector<std::string> hints, prompts, words;
      std::size_t next = 0;
      host.on_idle = [&] {
        if (next == c.keys.size() || host.keys_left() != 0) return;
        hints.push_back(row_text(24, 1, 21));
        prompts.push_back(prompt_row());
        words.push_back(status());
        host.key_at(host.now_ms + 1000, c.keys[next++]);
      };
      EXPECT_EQ(check_stop_pause(0), c.result) << op;
      EXPECT_EQ(next, c.keys.size()) << op << ": every key was read in the one pause";
      EXPECT_EQ(host.bells, static_cast<int>(1 + wrong)) << op;
      for (const std::string& h : hints) EXPECT_EQ(h, " PAUSED - F8 GOES ON ") << op;
      for (const std::string& p : prompts) EXPECT_EQ(p, " PRESS F8           ") << op;
      for (const std::string& w : words) EXPECT_EQ(w, "PAUSE") << op;
      EXPECT_EQ(prompt_row(), " THE PROMPT         ") << op;
      EXPECT_EQ(row_text(24), std::string(80, ' ')) << op;
      EXPECT_EQ(status(), c.result == StopPause::kStopRequested ? "PAUSE" : "BUSY ")
          << op << ": the stopped word is the caller's";
      host.on_idle = nullptr;
    }
  }
}

TEST_F(Operator, PromptRestoredFromAFullSavedText) {
  std::memset(sav_text, 'P', sizeof sav_text);  // no terminator
  host.keys({'x'});
  EXPECT_EQ(check_stop_pause(0), StopPause::kNothingToReport);
  EXPECT_EQ(row_text(6, 2, 79), std::string(79, 'P'));
  EXPECT_EQ(row_text(7, 1, 10), std::string(10, ' '));
}

// ---- End of transfer and the information line ----

TEST_F(Operator, EndOfTransferRingsTwiceAndWaitsForContinue) {
  running_screen();
  typed({'a', key::kF1, key::kEnter, key::kF8, 'z'}, 1000);
  signal_xfer_end();
  EXPECT_EQ(host.bells, 2 + 3);  // two bells, then one beep per wrong key
  EXPECT_EQ(host.keys_left(), 1u);
  EXPECT_EQ(row_text(11, 19, 8), "COMPLETE");
  EXPECT_EQ(prompt_row(), " PRESS F8           ");
  EXPECT_FALSE(platform::screen().cursor_visible());
}

TEST_F(Operator, InformationLine) {
  dxprint(std::string(80, 'X').c_str(), 25, 1, 7);
  display_info_msg(121);
  // The message part is cleared; the screen identifier's place from column 74 is not.
  EXPECT_EQ(row_text(25), "PAGE ONE" + std::string(65, ' ') + "XXXXXXX");
  EXPECT_EQ(attr_at(25, 1), 0x70);
  EXPECT_EQ(attr_at(25, 8), 0x70);
}

}  // namespace
