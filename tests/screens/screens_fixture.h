// Shared pieces of the operations' tests: labelled texts, a key script that runs in phases and
// acknowledges messages on its own, and image files.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "console/keys.h"
#include "platform/dosfs.h"
#include "state/program_state.h"
#include "support/fake_host.h"
#include "support/labelled_texts.h"
#include "support/scratch.h"

namespace operations_test {

namespace fs = std::filesystem;
using testing_support::attr_at;
using testing_support::row_text;
using testing_support::ScratchDrives;

// Text N reads "Tnnn", so the screen shows which text stands where.
inline void label_texts() {
  static testing_support::LabelledTexts labels(3);
  labels.install();
}

inline std::string label(int n) {
  return testing_support::text_label(n, 3);
}

// Copies a text into a fixed field, blank-padded to `width`, terminated.
inline void set_field(char* field, std::size_t width, const char* value) {
  std::memset(field, ' ', width);
  std::memcpy(field, value, std::strlen(value));
  field[width] = '\0';
}

// The program waits for keys; the script feeds them phase by phase. Before each phase it
// acknowledges a message on the error line with F8 (the error routine shows text 35 on the
// prompt row while it waits) and notes the message's text. `look` checks run between phases;
// `until` holds the phases after it back until the screen shows what it waits for (keys read
// while the terminal is being asked would go to the transfer's own key check).
class Script {
 public:
  explicit Script(testing_support::FakeHost& host) : host_(host) {
    host_.on_idle = [this] { next(); };
  }
  Script& keys(std::initializer_list<int> codes) {
    phases_.push_back([this, v = std::vector<int>(codes)] {
      for (int c : v) host_.key_at(host_.now_ms, c);
      return true;
    });
    return *this;
  }
  Script& type(const std::string& s) {
    phases_.push_back([this, s] {
      host_.type(s);
      return true;
    });
    return *this;
  }
  Script& look(std::function<void()> check) {
    phases_.push_back([check = std::move(check)] {
      check();
      return true;
    });
    return *this;
  }
  Script& until(std::function<bool()> ready) {
    phases_.push_back(std::move(ready));
    return *this;
  }
  const std::vector<std::string>& messages() const { return messages_; }
  // Row 25 while each message waited, without its trailing blanks and the screen identifier.
  const std::vector<std::string>& details() const { return details_; }
  std::size_t phases_left() const { return phases_.size(); }

 private:
  void next() {
    if (row_text(6, 2, 4) == label(35) && row_text(24, 2, 4)[0] == 'T') {
      messages_.push_back(row_text(24, 2, 4));
      std::string detail = row_text(25, 2, 71);
      detail.erase(detail.find_last_not_of(' ') + 1);
      details_.push_back(detail);
      host_.key_at(host_.now_ms, key::kF8);
      return;
    }
    while (!phases_.empty() && host_.keys_left() == 0) {
      if (!phases_.front()()) return;
      phases_.pop_front();
    }
  }
  testing_support::FakeHost& host_;
  std::deque<std::function<bool()>> phases_;
  std::vector<std::string> messages_;
  std::vector<std::string> details_;
};

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Equal bytes; on a difference, the lengths and the first differing offset instead of both.
inline ::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return ::testing::AssertionFailure() << got.size() << " bytes where " << want.size()
                                       << " were expected; first difference at offset " << i;
}

inline void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// `n` bytes that differ from block to block, so a misplaced block shows.
inline std::string memory_bytes(std::size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

// A 256-byte header as the program writes it.
inline std::string header256(const std::string& description, const std::string& date,
                             const std::string& size5, const std::string& adr6,
                             const std::string& remarks) {
  std::string h(256, ' ');
  h.replace(0, description.size(), description);
  h.replace(32, 10, date);
  h.replace(42, 5, size5);
  h[47] = '\xFF';
  h.replace(48, 6, adr6);
  h.replace(54, remarks.size(), remarks);
  for (int i = 118; i < 255; ++i) h[i] = '\xFF';
  return h;
}

// The older 128-byte header (four-character size field, no marker).
inline std::string header128(const std::string& description, const std::string& date,
                             const std::string& size4, const std::string& adr6,
                             const std::string& remarks) {
  std::string h(128, ' ');
  h.replace(0, description.size(), description);
  h.replace(32, 10, date);
  h.replace(42, 4, size4);
  h.replace(46, 6, adr6);
  h.replace(52, remarks.size(), remarks);
  return h;
}

// An image file of `kb` K after a current header.
inline void write_image(const fs::path& p, const std::string& description, int kb,
                        const std::string& adr6 = "60000H", const std::string& remarks = "",
                        unsigned seed = 1) {
  char size[8];
  std::snprintf(size, sizeof size, "%4dK", kb % 10000);
  write_file(p, header256(description, "03/07/1996", size, adr6, remarks) +
                    memory_bytes(static_cast<std::size_t>(kb) * 1024, seed));
}

}  // namespace operations_test
