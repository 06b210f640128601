// Shared set-up of the serial tests: a fresh program state, texts "T<n>" so a test can see
// which text a screen shows, and a record of what stood on the message rows whenever the
// program waited for a key.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "console/keys.h"
#include "state/program_state.h"
#include "support/fake_host.h"
#include "support/labelled_texts.h"
#include "support/sim_link.h"

namespace serial_test {

inline constexpr int kF5 = key::kF5;
inline constexpr int kF6 = key::kF6;
inline constexpr int kF8 = key::kF8;

// The screen when the program sat waiting for a key.
struct Shown {
  std::string row6;
  std::string row24;
  int row24_attr;
  std::string row25;
};

inline std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class SerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    testing_support::reset_serial_state();
    texts_.install();
    com_port = 1;
    operation = 2;
    // Whenever the program asks for CONTINUE (text 35 on row 6) and the script has no key:
    // note the screen and press F8.
    host.on_idle = [this] {
      if (trimmed(testing_support::row_text(6, 2, 10)) != "T35" || shown.size() >= 50) return;
      shown.push_back(Shown{trimmed(testing_support::row_text(6, 2, 40)),
                            trimmed(testing_support::row_text(24, 2, 40)),
                            testing_support::attr_at(24, 2),
                            trimmed(testing_support::row_text(25, 1, 73))});
      host.keys({kF8});
    };
  }
  void TearDown() override {
    host.on_idle = nullptr;
    testing_support::reset_serial_state();
    texts_.clear();
  }

  // The rows-24 texts of every message the program waited on.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& s : shown) out.push_back(s.row24);
    return out;
  }

  int64_t elapsed_ms() const { return host.now_ms - start_ms_; }
  void mark_start() { start_ms_ = host.now_ms; }

  testing_support::FakeHost host;
  std::vector<Shown> shown;

 private:
  testing_support::LabelledTexts texts_;
  int64_t start_ms_ = 0;
};

}  // namespace serial_test
