// Texts that name their own number: while they are installed, text N reads "T<N>" (or, for
// the operations' screens, "T<NNN>" zero-padded to three digits) wherever the program puts
// it, so a test sees which text stands where.
#pragma once

#include <array>
#include <cstdio>
#include <string>

#include "state/program_state.h"

namespace testing_support {

// How text n reads while labelled texts are installed.
inline std::string text_label(int n, int digits = 0) {
  char b[16];
  std::snprintf(b, sizeof b, "T%0*d", digits, n);
  return b;
}

// The text table of a test. install() points texts 1..199 at their labels; call it after
// reset_program_state(), which empties the table. The table is emptied again when this goes,
// so no text outlives its wording.
class LabelledTexts {
 public:
  explicit LabelledTexts(int digits = 0) : digits_(digits) {}
  ~LabelledTexts() { clear(); }
  LabelledTexts(const LabelledTexts&) = delete;
  LabelledTexts& operator=(const LabelledTexts&) = delete;

  void install() {
    for (int n = 1; n < 200; ++n) {
      texts_[n] = text_label(n, digits_);
      xfer_text[n] = texts_[n].c_str();
    }
  }
  // Gives text n its own wording instead of its label.
  void set(int n, std::string wording) {
    texts_[n] = std::move(wording);
    xfer_text[n] = texts_[n].c_str();
  }
  static void clear() {
    for (auto& t : xfer_text) t = nullptr;
  }

 private:
  int digits_;
  std::array<std::string, 200> texts_;
};

// A translation file whose text N reads "T<N>", for texts 1..count, LF line ends.
inline std::string numbered_texts(int count) {
  std::string out;
  for (int n = 1; n <= count; ++n) out += text_label(n) + "\n";
  return out;
}

}  // namespace testing_support
