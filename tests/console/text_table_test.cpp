// Loading the text table from the translation file, and the operator defaults.
#include "console/text_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "console/keys.h"
#include "platform/datafile.h"
#include "state/program_state.h"
#include "support/fake_host.h"
#include "support/labelled_texts.h"
#include "support/scratch.h"

using testing_support::attr_at;
using testing_support::FakeHost;
using testing_support::row_text;
using testing_support::run_program;
using testing_support::ScratchDir;

namespace {

// A test hands the text of a translation file to load(), which puts it in the scratch directory
// and runs the loader under run_program; the result is then read from the program-wide xfer_text
// and block.
class TextLoader : public testing::Test {
 protected:
  void SetUp() override { reset_program_state(); }

  // Loads `bytes` as the translation file; the status of the run (-1: loaded, no exit).
  int load(std::string_view bytes) {
    dir_.write("xuzarn.trn", bytes);
    return run_program([] { init_zarn_xfer_text(); });
  }
  // Texts are numbered from 1, entry 0 being the fixed "(Null)". A null entry is turned into
  // "<null>", since a std::string cannot be made from a null pointer.
  std::vector<std::string> table(int upto) const {
    std::vector<std::string> out;
    for (int n = 1; n <= upto; ++n) out.emplace_back(xfer_text[n] ? xfer_text[n] : "<null>");
    return out;
  }

  FakeHost host_;
  ScratchDir dir_;
};

// Every way of ending lines gives the same table; blank lines take no number.
struct LineEndCase {
  const char* name;
  std::string bytes;
};
void PrintTo(const LineEndCase& c, std::ostream* os) {
  *os << c.name;
}

// WithParamInterface rather than TestWithParam, because TextLoader already brings in testing::Test
// and a second copy of that base would be ambiguous.
class LineEnds : public TextLoader, public testing::WithParamInterface<LineEndCase> {};

TEST_P(LineEnds, GiveTheSameTable) {
  EXPECT_EQ(load(GetParam().bytes), 0);
  EXPECT_STREQ(xfer_text[0], "(Null)");
  // Four entries are asked for though there are three lines, to see that nothing follows the last.
  // The blanks around "two" belong to the text.
  EXPECT_EQ(table(4), (std::vector<std::string>{"one", " two ", "three", "<null>"}));
}

// In CtrlZEndsTheFile the literal is split after \x1a because the f of "four" is a hex digit and
// would be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(Files, LineEnds,
                         testing::Values(LineEndCase{"CrLf", "one\r\n two \r\nthree\r\n"},
                                         LineEndCase{"Lf", "one\n two \nthree\n"},
                                         LineEndCase{"Cr", "one\r two \rthree\r"},
                                         LineEndCase{"BlankLinesBetween",
                                                     "\n\none\r\n\r\n\n two \n\r\rthree"},
                                         LineEndCase{"NoFinalLineEnd", "one\n two \nthree"},
                                         LineEndCase{"CtrlZEndsTheFile",
                                                     "one\n two \nthree\n\x1a"
                                                     "four\nfive\n"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(TextLoader, OnlyTheBlocksBytesCount) {
  // A first line, then lines of 100 bytes, the last of which starts 50 bytes before the end
  // of the block and crosses it; the one after it would start beyond it.
  constexpr long kBlock = sizeof block;
  constexpr long kFullLines = (kBlock - 100) / 100;
  constexpr int kCrossing = static_cast<int>(kFullLines) + 2;
  std::string file = "first";
  file.resize(static_cast<std::size_t>(kBlock - 50 - 100 * kFullLines - 1), '.');
  file += "\n";
  for (int n = 2; n <= kCrossing + 9; ++n) {
    std::string line = std::to_string(n);
    line.resize(99, 'x');
    file += line + "\n";
  }
  ASSERT_GT(file.size(), sizeof block);
  EXPECT_EQ(load(file), 0);
  EXPECT_EQ(std::strlen(xfer_text[kCrossing - 1]), 99u);
  ASSERT_NE(xfer_text[kCrossing], nullptr);
  // The table points into the block itself and not at a copy. From here 50 bytes remain: 49
  // characters and the terminator.
  EXPECT_EQ(xfer_text[kCrossing], block + kBlock - 50);
  // Cut at the end of the block, whose last byte ends the text.
  EXPECT_EQ(std::string(xfer_text[kCrossing]), std::to_string(kCrossing) + std::string(47, 'x'));
  EXPECT_EQ(xfer_text[kCrossing + 1], nullptr);
}

// The file has exactly as many bytes as the block and no line end, so the last byte has to give
// way to the terminator and the text is one shorter.
TEST_F(TextLoader, ATextReachingTheLastByteStillEndsInsideTheBlock) {
  const std::string file(sizeof block, 'a');
  EXPECT_EQ(load(file), 0);
  ASSERT_NE(xfer_text[1], nullptr);
  EXPECT_EQ(std::strlen(xfer_text[1]), sizeof block - 1);
  EXPECT_EQ(xfer_text[2], nullptr);
}

// The translation file that ships with the program fits the block: its last line is the
// last text.
TEST_F(TextLoader, TheShippedFileLoadsWhole) {
  std::string file;
  if (FILE* f = std::fopen(ZARNXU_SOURCE_DIR "/data/xuzarn.trn", "rb")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) file.append(buf, n);
    std::fclose(f);
  }
  ASSERT_FALSE(file.empty());
  std::vector<std::string> lines;
  std::string line;
  // Rebuilds the expected table apart from the loader: CR and LF both end a line and empty lines
  // are dropped. The added line end flushes a last line that has none.
  for (char c : file + "\n") {
    if (c != '\r' && c != '\n') {
      line += c;
    } else if (!line.empty()) {
      lines.push_back(line);
      line.clear();
    }
  }
  ASSERT_LT(lines.size(), 200u);
  EXPECT_LT(file.size(), sizeof block);
  EXPECT_EQ(load(file), 0);
  // Numbers start at 1 and blank lines take none, so the count of lines is also the number of the
  // last text.
  const std::size_t last = lines.size();
  ASSERT_NE(xfer_text[last], nullptr);
  EXPECT_EQ(std::string(xfer_text[last]), lines.back());
  EXPECT_EQ(xfer_text[last + 1], nullptr);
}

TEST_F(TextLoader, MoreThan199LinesKeepTheFirst199) {
  EXPECT_EQ(load(testing_support::numbered_texts(250)), 0);
  EXPECT_STREQ(xfer_text[1], "T1");
  EXPECT_STREQ(xfer_text[199], "T199");
  EXPECT_STREQ(text(200), "");
}

TEST_F(TextLoader, LoadingHidesTheCursor) {
  platform::screen().cursor_start = 6;
  EXPECT_EQ(load("a\n"), 0);
  EXPECT_FALSE(platform::screen().cursor_visible());
}

// A file that gives no text at all: the message, CONTINUE, and the program ends with 0.
struct FailureCase {
  const char* name;
  // False leaves the directory without the file, which gives another message than a file that is
  // there but empty.
  bool write_file;
  std::string bytes;
  const char* message;
};
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class LoadFailures : public TextLoader, public testing::WithParamInterface<FailureCase> {};

TEST_P(LoadFailures, ShowTheMessageAndEndAfterF8) {
  const FailureCase& c = GetParam();
  if (c.write_file) dir_.write("xuzarn.trn", c.bytes);
  std::string shown;
  int attribute = 0;
  int idle = 0;
  host_.on_idle = [&] {
    // Only the first idle call takes the snapshot and queues the keys. F8 comes last: had x, Enter
    // or Esc ended the wait, the keys after it would be left over and keys_left() would not be 0.
    if (idle++ == 0) {
      shown = row_text(24, 2, static_cast<int>(std::strlen(c.message)));
      attribute = attr_at(24, 2);
      host_.keys({'x', key::kEnter, key::kEsc, key::kF8});
    }
  };
  EXPECT_EQ(run_program([] { init_zarn_xfer_text(); }), 0);
  EXPECT_EQ(shown, c.message);
  EXPECT_EQ(attribute, 0x70);
  EXPECT_EQ(host_.keys_left(), 0u);  // it waited for F8, past the other keys
  EXPECT_EQ(host_.bells, 1);         // the other keys are ignored without a beep
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadFailures,
    testing::Values(FailureCase{"Missing", false, "",
                                "Fatal Error: xuzarn.trn Not Found. Press F8 to end the program"},
                    FailureCase{"Empty", true, "", "Error 0 reading in translation file"},
                    FailureCase{"StartsWithCtrlZ", true,
                                "\x1a"
                                "one\n",
                                "Error 0 reading in translation file"}),
    [](const auto& p) { return std::string(p.param.name); });

// Where to put the file: the message names the places it was looked for in, in order.
TEST_F(TextLoader, AMissingFileNamesWhereItWasLookedFor) {
  // Switched on so that the program's and the install's directories are searched too and appear in
  // the message.
  platform::datafile::set_installed_lookup(true);
  std::vector<std::string> rows;
  host_.on_idle = [&] {
    if (rows.empty())
      for (int r = 20; r <= 23; ++r) rows.push_back(row_text(r, 1, 80));
    host_.keys({key::kF8});
  };
  EXPECT_EQ(run_program([] { init_zarn_xfer_text(); }), 0);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_NE(rows[0].find("Looked for it in:"), std::string::npos) << rows[0];
  EXPECT_EQ(rows[1].substr(3, dir_.path.size() + 1), dir_.path + " ");
  // The program's own directory, then the install's: the test program lives in the build.
  EXPECT_NE(rows[2].find("/tests"), std::string::npos) << rows[2];
  EXPECT_NE(rows[3].find("/share/zarnxu"), std::string::npos) << rows[3];
}

TEST_F(TextLoader, TheCurrentDirectoryWinsOverTheInstalledCopy) {
  platform::datafile::set_installed_lookup(true);
  EXPECT_EQ(load("mine\n"), 0);
  EXPECT_STREQ(xfer_text[1], "mine");
}

TEST(InstalledCopy, FoundNextToTheProgramUnlessTheLookupIsOff) {
  char exe[4096];
  // readlink adds no terminator, so one byte is held back for it.
  const ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(len, 0);
  exe[len] = '\0';
  std::string dir(exe);
  dir.resize(dir.rfind('/'));
  // The process number keeps test runs going on at the same time from using one another's file.
  const std::string name = "zarnxu-datafile-test-" + std::to_string(getpid()) + ".dat";
  const std::string file = dir + "/" + name;
  if (FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fputs("copy\n", f);
    std::fclose(f);
  }
  char found[4096];
  EXPECT_TRUE(platform::datafile::installed_path(name.c_str(), found, sizeof found));
  EXPECT_EQ(std::string(found), file);
  char buf[16] = {};
  int err = 0;
  EXPECT_EQ(platform::datafile::read_installed(name.c_str(), buf, sizeof buf, &err), 5);
  EXPECT_STREQ(buf, "copy\n");
  // Eight bytes cannot hold the path, as the file name alone is longer.
  char tiny[8];
  EXPECT_FALSE(platform::datafile::installed_path(name.c_str(), tiny, sizeof tiny));  // no cut
  // The file is still there at this point, so the -1 comes from the switch. The lookup is on again
  // before the file is removed, so the second -1 comes from the missing file.
  platform::datafile::set_installed_lookup(false);
  EXPECT_EQ(platform::datafile::read_installed(name.c_str(), buf, sizeof buf, &err), -1);
  platform::datafile::set_installed_lookup(true);
  std::remove(file.c_str());
  EXPECT_EQ(platform::datafile::read_installed(name.c_str(), buf, sizeof buf, &err), -1);
}

TEST(InitParms, OperatorDefaults) {
  FakeHost host;
  ScratchDir dir;  // the current drive is C:
  reset_program_state();
  // Two values that differ from the defaults, so the checks below show that init_parms really sets
  // them.
  memory_size = 1024;
  last_graph_status = 40;
  init_parms();
  EXPECT_EQ(memory_size, std::nullopt);
  EXPECT_EQ(program_size, std::nullopt);
  EXPECT_EQ(memory_start_adr, std::nullopt);
  EXPECT_EQ(std::string(directory), std::string(32, ' '));
  EXPECT_EQ(std::string(write_directory), std::string(32, ' '));
  EXPECT_EQ(com_port, 1);
  EXPECT_EQ(last_graph_status, 0);
  EXPECT_EQ(std::string(save_filename), std::string(8, ' '));
  EXPECT_EQ(std::string(save_description), std::string(32, ' '));
  EXPECT_EQ(std::string(save_date), std::string(8, ' '));
  EXPECT_EQ(std::string(save_remarks), std::string(64, ' '));
  EXPECT_STREQ(drive, "C");
  EXPECT_STREQ(write_drive, "C");
}

}  // namespace
