// What the transfer tests share: a virtual-clock host, a text table whose every text names
// its number, and a record of every message the program waited on F8 for.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "console/keys.h"
#include "engine/read_back.h"
#include "platform/dosfs.h"
#include "state/program_state.h"
#include "support/fake_host.h"
#include "support/labelled_texts.h"
#include "support/scratch.h"
#include "support/sim_link.h"

namespace transfer_test {

// The status word of a transfer that failed on its screen.
inline constexpr int kTextFailed = 140;

using testing_support::trimmed_row;

// How the fixture's text table shows text n.
inline std::string text_id(int n) {
  return testing_support::text_label(n);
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
    texts_.install();
    // Whenever the program asks for F8 (text 35 on row 6, or the end of a write, which also
    // offers the verify), note what it shows and press F8; whenever else it waits for a key,
    // give it the next answer of the script.
    host.on_idle = [this] {
      const std::string prompt = trimmed_row(6, 2, 10);
      if (prompt == "T35" || prompt == text_id(kTextContinueOrVerify)) {
        shown.push_back({trimmed_row(24, 2), trimmed_row(25), trimmed_row(11, 19, 14)});
        host.keys({key::kF8});
      } else if (timed_at_ >= 0 && host.now_ms >= timed_at_) {
        host.keys({timed_key_});
        timed_at_ = -1;
      } else if (!answers_.empty()) {
        asked.push_back({trimmed_row(5, 2), trimmed_row(6, 2), trimmed_row(24, 2)});
        host.keys({answers_.front()});
        answers_.pop_front();
      }
    };
  }
  void TearDown() override {
    host.on_idle = nullptr;
    texts_.clear();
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
  // A key pressed at virtual time `at_ms`, handed over at the first look for a key from then
  // on (a key scripted ahead would sit in front of waits that do not wait for keys).
  void press_at(int64_t at_ms, int code) {
    timed_at_ = at_ms;
    timed_key_ = code;
  }

  // The messages among them (waits for F8 with something on row 24).
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const auto& s : shown)
      if (!s.message.empty()) out.push_back(s.message);
    return out;
  }
  // Gives text n its own wording (the fixture's are "T<n>").
  void set_text(int n, std::string wording) { texts_.set(n, std::move(wording)); }

  // What was on the question rows each time an answer was handed over.
  struct Asked {
    std::string choices;   // row 5
    std::string question;  // row 6
    std::string prompt;    // row 24
  };

  testing_support::FakeHost host;
  std::vector<Shown> shown;
  std::vector<Asked> asked;

 private:
  testing_support::LabelledTexts texts_;
  std::deque<int> answers_;
  int64_t timed_at_ = -1;
  int timed_key_ = 0;
};

// The write screen's list as if it held one image, picked, with the range to transfer, on D:.
inline void pick_listed_image() {
  file_size[0] = kb_of(transfer_size);
  file_start_adr[0] = address_of(transfer_start_adr);
  window_ptr = 0;
  std::strcpy(path, "D:\\");
}

// One memory request or write as the program put it on the line.
struct Request {
  int command;
  unsigned offset, segment, count;
  int page;  // -1 in the basic command set
  std::size_t data_bytes;
  const uint8_t* data;
};

inline Request request_of(const std::vector<uint8_t>& frame) {
  const uint8_t* h = frame.data() + 3;
  Request r{
      h[0],   0u + (h[1] | h[2] << 8), 0u + (h[3] | h[4] << 8), 0u + (h[5] | h[6] << 8), -1, 0,
      nullptr};
  const std::size_t header = (h[0] == 5 || h[0] == 6) ? 10 : 7;
  if (header == 10) r.page = h[7];
  r.data_bytes = frame.size() - 4 - header;
  r.data = h + header;
  return r;
}

enum class CommandSet { kBasic, kPaged };

// A simulated terminal on COM1 and a drive D: in a fresh temporary directory.
class LinkedTest : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    testing_support::reset_serial_state();
    dir = drives_.map('D');
    com_port = 1;
    std::strcpy(drive, "D");
    std::memset(directory, ' ', 32);
    directory[32] = '\0';
    start_terminal(zsim::Options{});
  }
  void TearDown() override {
    link.reset();
    testing_support::reset_serial_state();
    TransferTest::TearDown();
  }

  // Replaces the terminal at the far end of the line.
  zsim::PosTerminal& start_terminal(const zsim::Options& options) {
    link.reset();
    term = std::make_unique<zsim::PosTerminal>(options);
    link = std::make_unique<testing_support::SimLink>(*term);
    return *term;
  }

  static void use_command_set(CommandSet set) {
    const bool paged = set == CommandSet::kPaged;
    gv_read_cmd = paged ? 5 : 1;
    gv_write_cmd = paged ? 6 : 2;
    gv_read_op = paged ? 6 : 2;
    gv_write_op = paged ? 7 : 3;
  }

  // The memory requests and writes the program sent, in order.
  std::vector<Request> requests() const {
    std::vector<Request> out;
    for (const auto& f : link->frames) {
      if (f.size() >= 11 && (f[3] == 1 || f[3] == 2 || f[3] == 5 || f[3] == 6))
        out.push_back(request_of(f));
    }
    return out;
  }

  std::vector<uint8_t> host_file(const std::filesystem::path& p) const {
    std::vector<uint8_t> bytes(std::filesystem::file_size(p));
    FILE* f = std::fopen(p.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) {
      EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
      std::fclose(f);
    }
    return bytes;
  }
  void write_host_file(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) const {
    FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }

  std::filesystem::path dir;  // drive D:
  std::unique_ptr<zsim::PosTerminal> term;
  std::unique_ptr<testing_support::SimLink> link;

 private:
  testing_support::ScratchDrives drives_;
};

// Bytes that differ from block to block and from their neighbours.
inline void fill_pattern(std::span<uint8_t> mem, uint32_t seed) {
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : mem) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
}

}  // namespace transfer_test
