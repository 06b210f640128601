// Memory allocation change: the size and address fields, their checks, accept and cancel.
#include "screens/memory_change.h"

#include <gtest/gtest.h>

#include "platform/host.h"
#include "screens/read_screen.h"
#include "screens/screens_fixture.h"
#include "sim/pos_terminal.h"
#include "support/sim_link.h"

namespace {

using namespace operations_test;
using testing_support::FakeHost;

class MemoryChange : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    label_texts();
    // The terminal's figures, as the query on entry leaves them.
    transfer_size = 128;
    transfer_start_adr = 0x60000;
    save_size = 128;
    save_start_adr = 0x60000;
  }
  void run(Script& script) {
    EXPECT_EQ(testing_support::run_program([] { update_mem_change_parms(); }), 0);
    EXPECT_EQ(script.phases_left(), 0u);
  }
  FakeHost host_;
};

int current_field() {
  if (attr_at(10, 25) == 0x70 && attr_at(10, 67) != 0x70) return 1;
  if (attr_at(10, 67) == 0x70 && attr_at(10, 25) != 0x70) return 2;
  return 0;
}

struct SizeCase {
  const char* typed;
  const char* size_after;
  const char* message;  // "" for none
  int field_after;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << "typed \"" << c.typed << '"';
}

class SizeEntry : public MemoryChange, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SizeEntry, CheckedWhenComplete) {
  const SizeCase& c = GetParam();
  Script script(host_);
  script.type(c.typed).look([&] {
    EXPECT_STREQ(size_text(transfer_size).c_str(), c.size_after);
    EXPECT_EQ(row_text(10, 25, 5), c.size_after);
    EXPECT_EQ(current_field(), c.field_after);
    const std::vector<std::string> expected =
        *c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{};
    EXPECT_EQ(script.messages(), expected);
  });
  script.keys({key::kF7});
  run(script);
  EXPECT_EQ(pos_mem_and_adr_change, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SizeEntry,
    ::testing::Values(SizeCase{"64\r", "  64K", "", 2}, SizeCase{"2048", "2048K", "", 2},
                      SizeCase{"100\r", " 128K", "T057", 1}, SizeCase{"16\r", " 128K", "T057", 1},
                      SizeCase{"0\r", " 128K", "T092", 1}, SizeCase{"4096", " 128K", "T092", 1}));

TEST_F(MemoryChange, RefusedSizeGivesBackTheLastGoodOneNotTheTerminals) {
  Script script(host_);
  script.type("64\r").keys({key::kLeft}).type("100\r").look([&] {
    EXPECT_EQ(transfer_size, 64);
    EXPECT_EQ(script.messages(), std::vector<std::string>{"T057"});
  });
  script.keys({key::kF7});
  run(script);
}

TEST_F(MemoryChange, AddressIsTakenInUpperCaseAndTheSizeFieldFollows) {
  Script script(host_);
  script.keys({key::kRight}).type("8000a").look([] {
    EXPECT_EQ(transfer_start_adr, 0x8000A);
    EXPECT_EQ(current_field(), 1);
  });
  script.keys({key::kF7});
  run(script);
  EXPECT_EQ(pos_mem_and_adr_change, 1);
  EXPECT_EQ(transfer_start_adr, 0x8000A);
}

// A start past 1 MB comes from the query in six digits; five typed over it are the address,
// not the first five of seven.
TEST_F(MemoryChange, AddressTypedOverASixDigitStartIsFiveDigitsAndH) {
  transfer_start_adr = 0x10FFEF;
  Script script(host_);
  script.keys({key::kRight}).type("70000").look([] {
    EXPECT_EQ(transfer_start_adr, 0x70000);
    EXPECT_EQ(row_text(10, 67, 7), "70000H ");
  });
  script.keys({key::kF7});
  run(script);
  EXPECT_EQ(transfer_start_adr, 0x70000);
}

TEST_F(MemoryChange, FieldMovesAndArrowRules) {
  Script script(host_);
  int bells = 0;
  script.look([&] { bells = host_.bells; })
      .keys({key::kUp})
      .look([&] {
        EXPECT_EQ(current_field(), 1);
        EXPECT_EQ(host_.bells, bells + 1);
      })
      .keys({key::kEnter})
      .look([] { EXPECT_EQ(current_field(), 2); })
      .keys({key::kDown})
      .look([] { EXPECT_EQ(current_field(), 2); })
      .keys({key::kEnter})
      .look([] { EXPECT_EQ(current_field(), 1) << "Enter wraps from the address to the size"; })
      .keys({key::kRight})
      .look([] { EXPECT_EQ(current_field(), 2); })
      .keys({key::kLeft})
      .look([] { EXPECT_EQ(current_field(), 1); })
      .keys({key::kF7});
  run(script);
}

TEST_F(MemoryChange, CancelPutsTheFiguresFromBeforeBackAndEndsTheChange) {
  pos_mem_and_adr_change = 1;
  Script script(host_);
  script.type("64\r").type("7").keys({key::kEsc});  // Esc in a half-typed address leaves at once
  run(script);
  EXPECT_EQ(pos_mem_and_adr_change, 0);
  EXPECT_EQ(transfer_size, 128);
  EXPECT_EQ(transfer_start_adr, 0x60000);
}

// ---- With a terminal at the other end of the line ----

class MemoryChangeWithTerminal : public MemoryChange {
 protected:
  void SetUp() override {
    MemoryChange::SetUp();
    com_port = 1;
    set_field(drive, 1, "C");
    set_field(directory, 32, "");
  }
  void TearDown() override { platform::run_exit_hooks(); }
  int queries() const {
    int n = 0;
    for (const auto& f : link_.frames) n += f.size() > 3 && f[3] == 0x03;
    return n;
  }
  zsim::Options options_;
  zsim::PosTerminal terminal_{options_};
  testing_support::SimLink link_{terminal_};
};

TEST_F(MemoryChangeWithTerminal, AcceptedRangeIsReadWithoutAskingUntilCancelled) {
  const auto shown = [](int row, const char* size) {
    return [row, size] { return row_text(row, 25, 5) == size; };
  };
  Script script(host_);
  script.until(shown(10, " 128K")).type("64\r").keys({key::kF7});
  EXPECT_EQ(testing_support::run_program([] { process_change_memory(); }), 0);
  EXPECT_EQ(pos_mem_and_adr_change, 1);
  const int asked = queries();
  EXPECT_EQ(asked, 2) << "the figures are asked for twice";

  testing_support::clear_screen_buffer();
  script.until(shown(9, "  64K")).keys({key::kEsc});
  EXPECT_EQ(testing_support::run_program([] { process_memory_read(); }), 0);
  EXPECT_EQ(queries(), asked) << "a read while the change is in force asks nothing";

  testing_support::clear_screen_buffer();
  script.until(shown(10, " 128K")).keys({key::kEsc});
  EXPECT_EQ(testing_support::run_program([] { process_change_memory(); }), 0);
  EXPECT_EQ(pos_mem_and_adr_change, 0);
  testing_support::clear_screen_buffer();
  script.until(shown(9, " 128K")).keys({key::kEsc});
  EXPECT_EQ(testing_support::run_program([] { process_memory_read(); }), 0);
  EXPECT_EQ(queries(), asked + 4) << "entering again and the next read both ask";
  EXPECT_EQ(script.phases_left(), 0u);
  EXPECT_TRUE(script.messages().empty());
}

// RAM that ends at the database start: the screen opens with the terminal's own figures,
// for the operator to put a range in their place.
TEST_F(MemoryChangeWithTerminal, TerminalWithoutADatabaseOpensWithItsFigures) {
  options_.ram_kb = 384;
  zsim::PosTerminal bare(options_);
  link_.connect(&bare);
  Script script(host_);
  script.until([] { return row_text(10, 25, 5) == "   0K" && row_text(10, 67, 6) == "60000H"; })
      .type("64\r")
      .keys({key::kF7});
  EXPECT_EQ(testing_support::run_program([] { process_change_memory(); }), 0);
  EXPECT_EQ(script.phases_left(), 0u);
  EXPECT_TRUE(script.messages().empty());
  EXPECT_EQ(pos_mem_and_adr_change, 1);
  EXPECT_EQ(transfer_size, 64);
}

// A query that ends after the terminal's figures arrived leaves them in place; the change in
// force stays in force.
TEST_F(MemoryChangeWithTerminal, QueryStoppedAfterTheFiguresLeavesTheTerminalsFigures) {
  // The accepted range; the terminal's reply to the version query is slow enough to stop it.
  pos_mem_and_adr_change = 1;
  transfer_size = 64;
  transfer_start_adr = 0x80000;
  options_.turnaround_ms = 500;
  zsim::PosTerminal slow(options_);
  link_.connect(&slow);
  // Each reply 500 ms after its request: both replies with the figures are in by 1.1 s.
  host_.key_at(host_.now_ms + 1300, key::kF6);
  Script script(host_);
  EXPECT_EQ(testing_support::run_program([] { process_change_memory(); }), 0);
  EXPECT_EQ(script.messages(), std::vector<std::string>{label(80)});
  EXPECT_EQ(memory_size, 512) << "the figures had arrived";
  EXPECT_EQ(pos_mem_and_adr_change, 1);
  EXPECT_EQ(transfer_size, 128);
  EXPECT_EQ(transfer_start_adr, 0x60000);
}

}  // namespace
