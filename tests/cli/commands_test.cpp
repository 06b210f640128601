// The commands' command lines: what each flag becomes, what is refused and with which
// status; and the preparation of a transfer, up to the point where it would talk to the
// terminal.
#include "cli/commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "image/job_log.h"
#include "state/program_state.h"
#include "support/labelled_texts.h"
#include "support/pty_pair.h"
#include "support/scratch.h"

namespace {

using testing_support::LabelledTexts;
using testing_support::ScratchDir;

// Drives the command line at two depths. The parse tests call parse_cli and look at the filled
// CliArgs or at the reason for a refusal, while the CliPrepare tests call run_command_line on real
// files and a pseudo-terminal and compare exit status and messages. CliPrepare builds on the
// CliParse fixture, so both start from reset program state with labelled texts installed. The log
// tests also write job records and read them back through the log command, and one test holds the
// man page to the program's own status table.
int parse(std::vector<const char*> words, CliArgs* a, std::string* why) {
  // The words are taken by value, so the program name can go in front, as argv[0], without
  // changing the caller's table.
  words.insert(words.begin(), "zarnxu");
  return parse_cli(static_cast<int>(words.size()), words.data(), a, why);
}

class CliParse : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    // With the labels installed, messages hold marks such as T57 in place of wording, and the
    // tests match on those.
    texts_.install();
  }
  LabelledTexts texts_;
};

TEST_F(CliParse, FlagsBecomeTheJobsFigures) {
  // Each case checks just the fields its words bear on, through a function of its own, so a new
  // flag needs one more row and no change to the loop.
  struct Case {
    std::vector<const char*> words;
    std::function<void(const CliArgs&)> check;
  } cases[] = {
      {{"read", "--out", "a.pos", "--size", "64", "--start", "8000a"},
       [](const CliArgs& a) {
         EXPECT_EQ(a.out, "a.pos");
         // The K after a size and the H after an address are optional: this row leaves both out
         // and the next one gives both.
         EXPECT_EQ(a.size_kb, 64);
         EXPECT_EQ(a.start, 0x8000Au);
       }},
      {{"read", "--out=-", "--size=2048K", "--start=60000H", "--description", "SHOP 1", "-q"},
       [](const CliArgs& a) {
         EXPECT_EQ(a.out, "-");
         EXPECT_EQ(a.size_kb, 2048);
         EXPECT_EQ(a.start, 0x60000u);
         EXPECT_EQ(a.description, "SHOP 1");
         EXPECT_TRUE(a.quiet);
       }},
      {{"write", "--in", "b.pos", "--yes", "--use-terminal-range", "--no-verify", "--port", "auto"},
       [](const CliArgs& a) {
         // The range flag sets size and address together. The row after this gives the size flag
         // alone and expects the address still to be asked for.
         EXPECT_EQ(a.size_choice, RangeChoice::kTerminal);
         EXPECT_EQ(a.address_choice, RangeChoice::kTerminal);
         EXPECT_TRUE(a.no_verify);
         EXPECT_EQ(a.port, "auto");
       }},
      {{"write", "--in", "b.pos", "--yes", "--use-file-size"},
       [](const CliArgs& a) {
         EXPECT_EQ(a.size_choice, RangeChoice::kFile);
         EXPECT_EQ(a.address_choice, RangeChoice::kAsk);
         EXPECT_FALSE(a.no_verify);
       }},
      {{"write", "--in", "b.pos", "--yes", "--changed", "--resume"},
       [](const CliArgs& a) {
         EXPECT_TRUE(a.changed);
         EXPECT_TRUE(a.resume);
       }},
      {{"read", "--out", "a.pos", "--resume", "--twice"},
       [](const CliArgs& a) {
         EXPECT_TRUE(a.resume);
         EXPECT_FALSE(a.changed);
       }},
      {{"log", "-n", "5", "--json"},
       [](const CliArgs& a) {
         EXPECT_EQ(a.log_lines, 5);
         EXPECT_TRUE(a.json);
       }},
      {{"compare", "a.pos", "b.pos"},
       [](const CliArgs& a) {
         EXPECT_EQ(a.files, (std::vector<std::string>{"a.pos", "b.pos"}));
       }},
      {{"verify", "--help"}, [](const CliArgs& a) { EXPECT_TRUE(a.help); }},
      // The short forms stand for their long flags, alone, run together or with their value.
      {{"read", "-o", "a.pos", "-p", "COM2", "-f", "-q"},
       [](const CliArgs& a) {
         EXPECT_EQ(a.out, "a.pos");
         EXPECT_EQ(a.port, "COM2");
         EXPECT_TRUE(a.force);
         EXPECT_TRUE(a.quiet);
       }},
      {{"read", "-pCOM1", "-fo-"},
       [](const CliArgs& a) {
         // A value may be joined to its letter. In -fo- the f is a plain flag, then o takes the
         // rest of the word, "-", as its value.
         EXPECT_EQ(a.port, "COM1");
         EXPECT_TRUE(a.force);
         EXPECT_EQ(a.out, "-");
       }},
      {{"write", "-i", "b.pos", "-yv", "--profile", "shop"},
       [](const CliArgs& a) {
         EXPECT_EQ(a.in, "b.pos");
         EXPECT_TRUE(a.yes);
         EXPECT_TRUE(a.verbose);
         EXPECT_FALSE(a.quiet);
         EXPECT_EQ(a.profile, "shop");
       }},
      {{"verify", "-i=b.pos", "--verbose"},
       [](const CliArgs& a) {
         // An equals sign after a short flag is a separator and must not end up in the file name.
         EXPECT_EQ(a.in, "b.pos");
         EXPECT_TRUE(a.verbose);
       }},
      {{"log", "-n5"}, [](const CliArgs& a) { EXPECT_EQ(a.log_lines, 5); }},
      {{"write", "-h"}, [](const CliArgs& a) { EXPECT_TRUE(a.help); }},
  };
  for (const Case& c : cases) {
    // Fresh arguments for each case, so that a flag set by one row cannot make a later row pass.
    CliArgs a;
    std::string why;
    // Fatal, since the check would otherwise look at arguments that were never properly filled.
    // The message reads words[1], so each row needs at least two words.
    ASSERT_EQ(parse(c.words, &a, &why), 0) << c.words[0] << " " << c.words[1] << ": " << why;
    c.check(a);
  }
}

TEST_F(CliParse, RefusalsAreUsageErrorsThatSayWhy) {
  // The reason is matched as a part of the message. For sizes, 100 and 16 fail the multiple of 32
  // and give T57, while 0 and 4096 are multiples but out of range and give T92.
  struct Case {
    std::vector<const char*> words;
    const char* reason;
  } cases[] = {
      {{"read"}, "--out FILE is required"},
      // The memory allocation change's rule and texts: the multiple of 32 first.
      {{"read", "--out", "a.pos", "--size", "100"}, "--size 100: T57"},
      {{"read", "--out", "a.pos", "--size", "16"}, "T57"},
      {{"read", "--out", "a.pos", "--size", "0"}, "T92"},
      {{"read", "--out", "a.pos", "--size", "4096"}, "T92"},
      {{"read", "--out", "a.pos", "--size", "64M"}, "--size: a number of K"},
      {{"read", "--out", "a.pos", "--start", "123456"}, "up to five hexadecimal digits"},
      {{"read", "--out", "a.pos", "--start", "6000G"}, "up to five hexadecimal digits"},
      {{"read", "--out", "-", "--json"}, "both want standard output"},
      {{"read", "--out", "a.pos", "--yes"}, "unknown option: --yes"},
      {{"read", "--out"}, "--out needs a value"},
      {{"read", "--out", "a.pos", "--twice=1"}, "--twice takes no value"},
      {{"read", "--out", "a.pos", "--description", "123456789012345678901234567890123"},
       "at most 32 characters"},
      {{"write", "--in", "b.pos"}, "--yes is required"},
      {{"read", "--out", "-", "--resume"}, "--resume needs a file"},
      {{"read", "--out", "a.pos", "--changed"}, "unknown option: --changed"},
      {{"verify", "--in", "b.pos", "--resume"}, "unknown option: --resume"},
      {{"write", "--in", "b.pos", "--yes", "--use-file-size", "--use-terminal-size"},
       "cannot both be chosen"},
      {{"write", "--in", "b.pos", "--yes", "--use-file-range", "--use-terminal-address"},
       "cannot both be chosen"},
      {{"verify", "--in", "b.pos", "extra"}, "unexpected argument: extra"},
      {{"verify", "--in", "b.pos", "-q", "--json"}, "do not go together"},
      {{"info"}, "a FILE.pos is required"},
      {{"compare", "a.pos"}, "two files are required"},
      {{"log", "-n", "0"}, "a number of lines from 1"},
      {{"ports", "--json"}, "unknown option: --json"},
      {{"read", "-o"}, "-o needs a value"},
      {{"read", "-o", "a.pos", "-i", "b.pos"}, "unknown option: -i"},
      {{"write", "-i", "b.pos", "-yx"}, "unknown option: -x"},
      {{"read", "-o", "a.pos", "--profile="}, "--profile needs a name"},
      {{"config", "extra"}, "unexpected argument: extra"},
  };
  for (const Case& c : cases) {
    CliArgs a;
    std::string why;
    // Not fatal, so one run shows all the rows that fail. Rows are named by their reason here
    // because some, such as "read" alone, have no second word to print.
    EXPECT_EQ(parse(c.words, &a, &why), cli_status::kUsage) << c.reason;
    EXPECT_NE(why.find(c.reason), std::string::npos)
        << "wanted \"" << c.reason << "\", got \"" << why << "\"";
  }
}

// A 32 K image with a current header, or one cut short of its data.
std::string image_bytes(std::size_t data_bytes) {
  // \xFF stands in a literal of its own: joined to the next one, the digits of 60000H would be
  // read as part of the hexadecimal escape.
  std::string h = "DESCRIPTION" + std::string(21, ' ') + "03/07/1996" + "  32K" + "\xFF" +
                  "60000H" + std::string(64, ' ');
  // This fills the header to 256 bytes: 32 of description, 10 of date, 5 of size, 1, 6 of address,
  // 64 spaces, 137 and the last space. A change to one field has to be made good in another.
  h += std::string(137, '\xFF') + " ";
  return h + std::string(data_bytes, 'd');
}

using testing_support::Pty;

class CliPrepare : public CliParse {
 protected:
  void SetUp() override {
    // The base fixture goes first, so the state is reset and the labels are in place before
    // anything here runs.
    CliParse::SetUp();
    ASSERT_FALSE(pty_.slave().empty());
    // Commands run by these tests must not add to the user's job log; the log tests lift this
    // again after pointing the state directory at the scratch tree.
    setenv("ZARNXU_JOBLOG", "off", 1);
    scratch_.write("good.pos", image_bytes(32 * 1024));
    // The header promises 32 K but 1000 bytes follow, so 32768 - 1000 = 31768 bytes are missing,
    // the figure that info must report.
    scratch_.write("short.pos", image_bytes(1000));
    scratch_.write("notes.pos", "not an image\n");
    // The same bytes as good.pos, so it serves both as an output that already exists and as the
    // equal side of a comparison.
    scratch_.write("taken.pos", image_bytes(32 * 1024));
  }
  void TearDown() override { unsetenv("ZARNXU_JOBLOG"); }
  // Exit status and standard error of one command.
  int run(std::vector<const char*> words, std::string* err) {
    words.insert(words.begin(), "zarnxu");
    // Only standard error is captured here. A test that wants standard output, or wants it out of
    // the way, has to start and end that capture around the call.
    testing::internal::CaptureStderr();
    const int status = run_command_line(static_cast<int>(words.size()), words.data());
    *err = testing::internal::GetCapturedStderr();
    return status;
  }
  ScratchDir scratch_;
  Pty pty_;
};

TEST_F(CliPrepare, EachRefusalOfThePreparationHasItsStatus) {
  // The tables keep bare pointers into this string, so it has to live as long as they do; a
  // temporary would leave them dangling.
  const std::string port = pty_.slave();
  struct Case {
    std::vector<const char*> words;
    int status;
    const char* said;
  } cases[] = {
      {{"write", "--in", "notes.pos", "--yes", "--port", port.c_str()},
       cli_status::kBadImage,
       "zarnxu: write: T61: notes.pos: not an image: shorter than an image header"},
      {{"verify", "--in", "missing.pos", "--port", port.c_str()},
       cli_status::kBadImage,
       "zarnxu: verify: T60: missing.pos: cannot open"},
      {{"write", "--in", "short.pos", "--yes", "--port", port.c_str()},
       cli_status::kBadImage,
       "T70: short.pos holds 1000 of 32768 bytes"},
      {{"read", "--out", "taken.pos", "--port", port.c_str()},
       cli_status::kOutput,
       "taken.pos: exists (--force replaces it)"},
      {{"read", "--out", "no-such-dir/a.pos", "--port", port.c_str()},
       cli_status::kOutput,
       "no such directory"},
      {{"read", "--out", "a.pos", "--port", "/nonexistent/ttyUSB0"},
       cli_status::kPort,
       "T71: No such device: /nonexistent/ttyUSB0"},
      {{"read", "--out", "a.pos", "--size", "40"}, cli_status::kUsage, "T57"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(run(c.words, &err), c.status) << c.said;
    EXPECT_NE(err.find(c.said), std::string::npos) << "wanted \"" << c.said << "\", got " << err;
  }
}

// One table for every command and its option form: the status, and what standard error
// says. An output that cannot be made is refused before the port is touched: the pseudo-
// terminal has no terminal behind it, so a read that went on would end with no answer.
TEST_F(CliPrepare, EveryCommandAndOptionFormEndsByTheOneTable) {
  const std::string port = pty_.slave();
  // The link is made by a bare name, as the commands name their files, so the scratch directory
  // has to be the working directory.
  ASSERT_EQ(symlink("nowhere/x.pos", "dangling.pos"), 0);
  // 300 letters and ".pos" make 304 characters, over the 255 that the expected message gives as
  // the limit.
  const std::string long_name = std::string(300, 'n') + ".pos";
  struct Case {
    std::vector<const char*> words;
    int status;
    const char* said;  // on standard error; "" for nothing
  } cases[] = {
      {{"info", "good.pos"}, cli_status::kDone, ""},
      {{"--info", "good.pos"}, cli_status::kDone, ""},
      {{"info", "notes.pos"}, cli_status::kBadImage, "notes.pos: not an image"},
      {{"--info", "good.pos", "short.pos"}, cli_status::kBadImage, "short.pos: 31768 bytes short"},
      {{"info", "missing.pos"}, cli_status::kBadImage, "missing.pos: cannot open"},
      {{"--info"}, cli_status::kUsage, "a FILE.pos is required"},
      {{"compare", "good.pos", "taken.pos"}, cli_status::kDone, ""},
      {{"compare", "good.pos", "short.pos"}, cli_status::kDiffer, ""},
      {{"--compare", "good.pos", "notes.pos"}, cli_status::kBadImage, "notes.pos: not an image"},
      {{"--compare", "good.pos"}, cli_status::kUsage, "two files are required"},
      {{"compare", "good.pos"}, cli_status::kUsage, "two files are required"},
      {{"--list-ports", "extra"}, cli_status::kUsage, "unexpected argument: extra"},
      {{"read", "--out", "dangling.pos", "--port", port.c_str()},
       cli_status::kOutput,
       "dangling.pos: is a link to nowhere/x.pos, which does not exist (--force replaces the "
       "link)"},
      {{"read", "--out", long_name.c_str(), "--port", port.c_str()},
       cli_status::kOutput,
       "the name is 304 characters long; the file system of . allows 255"},
      {{"read", "--out", "no-dir/a.pos", "--port", port.c_str()},
       cli_status::kOutput,
       "no-dir/a.pos: no such directory: no-dir"},
      {{"read", "--out", "good.pos/a.pos", "--port", port.c_str()},
       cli_status::kOutput,
       "no such directory: good.pos"},
      {{"read", "--out", ".", "--port", port.c_str()}, cli_status::kOutput, ".: is a directory"},
  };
  for (const Case& c : cases) {
    std::string err;
    // What info and compare print is taken off the test's output and dropped; this table judges
    // them by status and standard error alone.
    testing::internal::CaptureStdout();
    const int status = run(c.words, &err);
    testing::internal::GetCapturedStdout();
    // The scratch directory has no translation file; the warning is not the command's word.
    if (err.rfind("zarnxu: warning: xuzarn.trn", 0) == 0) err.erase(0, err.find('\n') + 1);
    // The words are joined back into one line so that a failing row can be recognised from its
    // message.
    std::string line = c.words[0];
    for (std::size_t i = 1; i < c.words.size(); ++i) line += std::string(" ") + c.words[i];
    EXPECT_EQ(status, c.status) << line << ": " << err;
    // An empty text is found in any string, so the rows that expect silence need a test for
    // equality; a search would pass whatever was said.
    if (c.said[0] == '\0')
      EXPECT_EQ(err, "") << line;
    else
      EXPECT_NE(err.find(c.said), std::string::npos)
          << line << ": wanted \"" << c.said << "\", got " << err;
    // The free space is not what stops these.
    EXPECT_EQ(err.find("T77"), std::string::npos) << line << ": " << err;
  }
}

// The man page's table of the commands' exit statuses is the program's, row for row.
TEST(CliStatusTable, TheManPageShowsTheTableEveryHelpPrints) {
  // If the page cannot be read, the text stays empty and the search for the table's opening words
  // fails, so a missing file cannot pass as a match.
  std::ifstream in(ZARNXU_SOURCE_DIR "/man/zarnxu.1");
  std::stringstream page;
  page << in.rdbuf();
  const std::string man = page.str();
  const std::size_t from = man.find("end with one status per kind, the table");
  ASSERT_NE(from, std::string::npos);
  std::string rows;
  // The walk goes from one .TP to the next and stops at the section heading after the table, so
  // entries of later sections are not taken for rows.
  for (std::size_t at = man.find(".TP\n", from);
       at != std::string::npos && at < man.find(".SH", from); at = man.find(".TP\n", at + 1)) {
    // ".TP", ".B <status>" (or ".BI 128+ N"), then the meaning on one line.
    const std::size_t status_line = at + 4, meaning = man.find('\n', status_line) + 1;
    // The 4 added above skips ".TP" and its newline, and the 1 taken off here leaves out the
    // newline before the meaning.
    std::string status = man.substr(status_line, meaning - 1 - status_line);
    // ".B 3" loses its first three characters and becomes "3". The .BI row has a space inside its
    // status, so it is written out as 128+N instead of being cut.
    status = status.rfind(".BI ", 0) == 0 ? "128+N" : status.substr(3);
    std::string text = man.substr(meaning, man.find('\n', meaning) - meaning);
    // The page writes a hyphen as a backslash and a dash. Removing one character drops the
    // backslash and keeps the dash, until no such pair is left.
    for (std::size_t dash; (dash = text.find("\\-")) != std::string::npos;) text.erase(dash, 1);
    rows += "  " + status + "  " + text + "\n";
  }
  const std::string table = cli_status::table_text();
  // The program's table opens with a heading line that the collected rows do not have, so the
  // comparison starts after its first newline.
  EXPECT_EQ(rows, table.substr(table.find('\n') + 1));
}

TEST_F(CliPrepare, APortHeldElsewhereIsRefusedAtOnce) {
  // Another command, or the full-screen program, holds the port's lock.
  const int holder = open(pty_.slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  // A flock lock belongs to the open file and not to the process, so this descriptor shuts out the
  // command's own open of the port although both are in one process.
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  std::string err;
  EXPECT_EQ(run({"read", "--out", "a.pos", "--port", pty_.slave().c_str()}, &err),
            cli_status::kPort);
  EXPECT_NE(err.find("In use by another program: " + pty_.slave()), std::string::npos) << err;
  close(holder);
}

TEST_F(CliPrepare, ZarnxuPortIsTheDefaultAndTheForceFlagLetsAFileBeReplaced) {
  // The existing file passes with --force, so the port named by the setting is what stops
  // the command: it is the one tried.
  const std::string missing = scratch_.path + "/no-such-tty";
  // No --port is given below, so the path can reach the message only through this setting.
  setenv("ZARNXU_PORT", missing.c_str(), 1);
  std::string err;
  EXPECT_EQ(run({"read", "--out", "taken.pos", "--force"}, &err), cli_status::kPort);
  EXPECT_NE(err.find(missing), std::string::npos) << err;
  unsetenv("ZARNXU_PORT");
  // Nothing was written over the file.
  EXPECT_EQ(std::filesystem::file_size(scratch_.path + "/taken.pos"), 256u + 32u * 1024u);
}

TEST_F(CliPrepare, LogShowsTheLastLinesAsATableOrAsTheyAre) {
  const std::string state = scratch_.path + "/state";
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  // The fixture turned the job log off. It has to be on here, or log_job would have nothing to
  // leave for the log command to read.
  unsetenv("ZARNXU_JOBLOG");
  for (const char* file : {"one.pos", "two.pos", "three.pos"}) {
    JobRecord job;
    job.operation = "read";
    job.port = "COM1";
    job.start = 0x60000;
    job.size_kb = 512;
    job.bytes = 524288;
    job.outcome = "complete";
    job.host_path = file;
    std::string why;
    ASSERT_TRUE(log_job(job, &why)) << why;
  }
  std::string err;
  testing::internal::CaptureStdout();
  EXPECT_EQ(run({"log", "-n", "2"}, &err), 0) << err;
  const std::string table = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  EXPECT_EQ(run({"log", "--json", "-n", "1"}, &err), 0) << err;
  const std::string raw = testing::internal::GetCapturedStdout();
  // A line of nothing, and one with a NUL and a control character in a text.
  {
    std::ofstream log(state + "/zarnxu/jobs.jsonl", std::ios::app | std::ios::binary);
    log << "{}\n" << std::string("{\"operation\":\"read\",\"file\":\"a\\u0000b\\u0007c\"}\n");
    // The length is given because a string built from the bare literal would stop at the NUL. The
    // 24 counts that NUL and the newline.
    log << std::string("{\"message\":\"raw \0 NUL\"}\n", 24);
  }
  testing::internal::CaptureStdout();
  // Three lines from the end are exactly the three odd ones, so none of the proper jobs shows in
  // this table.
  EXPECT_EQ(run({"log", "-n", "3"}, &err), 0) << err;
  const std::string odd = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  EXPECT_EQ(run({"log", "--json", "-n", "1"}, &err), 0) << err;
  const std::string raw_nul = testing::internal::GetCapturedStdout();
  // Files and setting are cleared before the captured texts are checked, so an assertion that ends
  // the test there leaves neither behind for the next one.
  std::filesystem::remove_all(state);
  unsetenv("XDG_STATE_HOME");

  // With -n 2 the oldest of the three jobs must be left out.
  EXPECT_EQ(table.find("one.pos"), std::string::npos) << table;
  const std::size_t two = table.find("two.pos"), three = table.find("three.pos");
  ASSERT_NE(two, std::string::npos) << table;
  ASSERT_NE(three, std::string::npos) << table;
  EXPECT_LT(two, three);  // newest last
  EXPECT_NE(table.find("read   COM1       60000H 512K    524288 complete"), std::string::npos)
      << table;
  nlohmann::json m;
  ASSERT_TRUE(parse_json_object(raw.substr(0, raw.size() - 1), &m)) << raw;
  EXPECT_EQ(m["file"], "three.pos");
  // Unknown figures are dashes, never a K or an H standing alone.
  std::istringstream rows(odd);
  std::string header, empty, controls, nul;
  // The heading is read first to get it out of the way; the three rows then follow in file order.
  std::getline(rows, header);
  std::getline(rows, empty);
  std::getline(rows, controls);
  std::getline(rows, nul);
  EXPECT_EQ(empty, "-                    -      -          -                   - -        -");
  // The NUL and the bell, written as JSON escapes in the record, each come out as one question
  // mark, so they cannot upset the terminal or cut the row short.
  EXPECT_NE(controls.find(" a?b?c"), std::string::npos) << controls;
  // The raw NUL makes the line invalid JSON. The number is its place in the whole file, 3 jobs and
  // 3 odd lines, and not its place among the rows shown.
  EXPECT_EQ(nul, "(line 6 is not a job record)");
  EXPECT_EQ(raw_nul, std::string("{\"message\":\"raw \0 NUL\"}\n", 24));  // whole
}

TEST_F(CliPrepare, LogColumnsStayAlignedForLongDevicePaths) {
  const std::string state = scratch_.path + "/state";
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  unsetenv("ZARNXU_JOBLOG");
  // One short and one very long port name in the same table: the long one would push the later
  // columns of its row to the right if the widths were fixed for short names.
  for (const char* port : {"COM1", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1234-if00-port0"}) {
    JobRecord job;
    job.operation = "write";
    job.port = port;
    job.start = 0x80000;
    job.size_kb = 1024;
    job.bytes = 1048576;
    job.outcome = "complete";
    job.host_path = "flash.pos";
    std::string why;
    ASSERT_TRUE(log_job(job, &why)) << why;
  }
  std::string err;
  testing::internal::CaptureStdout();
  // Without -n, both records must still appear.
  EXPECT_EQ(run({"log"}, &err), 0) << err;
  const std::string table = testing::internal::GetCapturedStdout();
  std::filesystem::remove_all(state);
  unsetenv("XDG_STATE_HOME");
  // Each column starts where its heading does, on every line.
  std::vector<std::string> rows;
  // Splits at the newlines and keeps only lines that end in one, so a last line left unfinished
  // would make the count below come out wrong.
  for (std::size_t at = 0, nl; (nl = table.find('\n', at)) != std::string::npos; at = nl + 1)
    rows.push_back(table.substr(at, nl - at));
  // The heading and two jobs. This is fatal because the loops below use the first row as the
  // measure for the others.
  ASSERT_EQ(rows.size(), 3u) << table;
  // These columns are aligned on the left, so value and heading must start at the same place.
  // BYTES is aligned on the right and is compared by its end: start plus 7 digits against start
  // plus 5 letters.
  for (const auto& [heading, value] :
       {std::pair{"RANGE", "80000H"}, std::pair{"OUTCOME", "complete"}, std::pair{"FILE", "flash"}})
    for (std::size_t r = 1; r < rows.size(); ++r)
      EXPECT_EQ(rows[r].find(value), rows[0].find(heading)) << heading << "\n" << table;
  // The byte counts end where their heading does.
  for (std::size_t r = 1; r < rows.size(); ++r)
    EXPECT_EQ(rows[r].find("1048576") + 7, rows[0].find("BYTES") + 5) << table;
}

}  // namespace
