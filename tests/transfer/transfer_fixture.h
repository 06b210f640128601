// What the transfer tests share: a virtual-clock host, a text table whose every text names
// its number, and a record of every message the program waited on F8 for.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "console/keys.h"
#include "shell/state.h"
#include "support/fake_host.h"

namespace transfer_test {

// Row text without the blanks at its end.
inline std::string trimmed_row(int row, int col = 1, int len = 80) {
  std::string s = testing_support::row_text(row, col, len);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// A screen the program showed while it waited for F8.
struct Shown {
  std::string message;  // row 24 from column 2
  std::string info;     // row 25
  std::string status;   // row 11 from column 19: the status word
};

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    for (int n = 1; n < 200; ++n) texts_[n] = "T" + std::to_string(n);
    for (int n = 1; n < 200; ++n) xfer_text[n] = texts_[n].c_str();
    // Whenever the program asks for F8 (text 35 on row 6), note what it shows and press F8;
    // whenever else it waits for a key, give it the next answer of the script.
    host.on_idle = [this] {
      if (trimmed_row(6, 2, 10) == "T35") {
        shown.push_back({trimmed_row(24, 2), trimmed_row(25), trimmed_row(11, 19, 14)});
        host.keys({key::kF8});
      } else if (!answers_.empty()) {
        host.keys({answers_.front()});
        answers_.pop_front();
      }
    };
  }
  void TearDown() override {
    host.on_idle = nullptr;
    for (auto& t : xfer_text) t = nullptr;
  }

  // Texts of the messages (row 24) shown, in order; "" for a wait with an empty row 24.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& s : shown) out.push_back(s.message);
    return out;
  }
  // Keys handed over one at a time, each when the program waits for a key and nothing asks
  // for F8.
  void answer(std::initializer_list<int> keys) { answers_.insert(answers_.end(), keys); }
  void answer(const std::vector<int>& keys) {
    answers_.insert(answers_.end(), keys.begin(), keys.end());
  }
  std::size_t answers_left() const { return answers_.size(); }

  // Gives text n its own wording (the fixture's are "T<n>").
  void set_text(int n, std::string wording) {
    texts_[n] = std::move(wording);
    xfer_text[n] = texts_[n].c_str();
  }

  testing_support::FakeHost host;
  std::vector<Shown> shown;

 private:
  std::array<std::string, 200> texts_;
  std::deque<int> answers_;
};

}  // namespace transfer_test
