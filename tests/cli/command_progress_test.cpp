// What a command shows of a transfer, fed figures on a virtual clock: how often each style
// speaks, and what its lines hold.
#include "cli/command_progress.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "image/job_log.h"
#include "support/json_schema.h"

namespace {

// Feeds a ProgressReport made-up figures and collects what it says in two lists, one for people
// and one for programs. Most tests run the same simulated read of 128 blocks through begin, update
// and end, then count and inspect the lines of one style. Time is passed in as plain numbers, so
// the throttling can be checked without waiting. The JSON tests also parse each collected line and
// hold it to the program's schema.
struct Captured {
  std::vector<std::string> people, programs;
};

// The two callbacks keep the pointer rather than a copy, so the Captured must outlive the report;
// the tests declare it first for that reason.
ProgressReport report_into(ProgressStyle style, Captured* c) {
  return ProgressReport(
      style, [c](const std::string& s) { c->people.push_back(s); },
      [c](const std::string& s) { c->programs.push_back(s); });
}

// A 64 K read of 128 blocks from 60000H, `done` blocks in after `ms`.
ProgressFigures at(int64_t done, int64_t ms) {
  ProgressFigures f;
  f.operation = "read";
  f.port = "COM1";
  f.device = "/dev/serial/by-id/usb-A-port0";
  f.start = 0x60000;
  f.size_kb = 64;
  f.blocks_total = 128;
  f.blocks_done = done;
  // Blocks are 512 bytes, so the full 128 give 65536, which is the 64 K set above and the byte
  // count the summaries must show.
  f.bytes = static_cast<uint64_t>(done) * 512;
  f.elapsed_ms = ms;
  f.naks = 1;
  f.timeouts = 2;
  f.status = "running";
  return f;
}

// A block every 30 ms, as a paced line delivers them.
void run_blocks(ProgressReport& r) {
  r.begin(at(0, 0), 0);
  // The clock is worked out from the block number: block 1 comes at 30 ms and block 128 at 3840
  // ms, which is where the bounds in the tests come from.
  for (int64_t b = 1; b <= 128; ++b) r.update(at(b, b * 30), b * 30);
  ProgressResult result{"/srv/shop1.pos", 0x9787d733u, "verified"};
  r.end(at(128, 128 * 30), result);
}

TEST(CliProgress, TerminalLineRedrawnAtMostFourTimesASecondAndEnded) {
  Captured c;
  ProgressReport r = report_into(ProgressStyle::kTerminal, &c);
  run_blocks(r);
  ASSERT_GE(c.people.size(), 3u);
  // 3.84 s of blocks: the first block, then at most one line each 250 ms, and the last.
  const std::size_t redraws = c.people.size() - 2;  // the line's end and the summary
  // 3840 / 250 is 15 in whole numbers, so 14 to 17 redraws pass. The slack is there because blocks
  // come every 30 ms and do not land exactly on the 250 ms marks.
  EXPECT_LE(redraws, 1 + 3840 / 250 + 1);
  EXPECT_GE(redraws, 3840 / 250 - 1);
  for (std::size_t i = 0; i < redraws; ++i) {
    EXPECT_EQ(c.people[i].front(), '\r') << c.people[i];
    EXPECT_NE(c.people[i].find("\x1b[K"), std::string::npos);
  }
  EXPECT_NE(c.people[redraws - 1].find("100%"), std::string::npos) << c.people[redraws - 1];
  EXPECT_NE(c.people[0].find("read 60000H 64K"), std::string::npos) << c.people[0];
  EXPECT_NE(c.people[0].find("left NAK 1 timeout 2 running"), std::string::npos) << c.people[0];
  // The longest figures still fit one row: a line that wrapped could not be redrawn.
  ProgressFigures wide = at(4000, 7'200'000);
  wide.operation = "verify";
  wide.size_kb = 2048;
  wide.blocks_total = 4096;
  wide.bytes = 2'097'152'000;
  wide.naks = 123456;
  wide.timeouts = 654321;
  wide.status = "verifying";
  // The time is far beyond the last update, so the throttle cannot swallow this line. 4000 of 4096
  // blocks is 97.66 %, expected as 97% and not rounded up.
  r.update(wide, 9'000'000);
  ASSERT_EQ(c.people.back().rfind("\rverify 60000H 2048K  97%", 0), 0u) << c.people.back();
  // One byte for the carriage return, 79 columns of text and three bytes for the erase sequence.
  EXPECT_LE(c.people.back().size(), 1 + 79 + 3) << c.people.back();
  // The wide line was appended after the run, so the index still points at the newline with which
  // end left the redrawn row.
  EXPECT_EQ(c.people[redraws], "\n");
  EXPECT_TRUE(c.programs.empty());
}

TEST(CliProgress, PlainLinesEachTenthAndASummaryWithoutControlCharacters) {
  Captured c;
  ProgressReport r = report_into(ProgressStyle::kPlain, &c);
  run_blocks(r);
  // A tenth is 12.8 blocks, so block 13 is the first to reach 10 % and block 26 the first to reach
  // 20 %. Blocks in between must add no line.
  ASSERT_EQ(c.people.size(), 11u);  // 10 % ... 100 %, then the summary
  for (int tenth = 1; tenth <= 10; ++tenth) {
    const std::string& line = c.people[tenth - 1];
    EXPECT_NE(line.find(" " + std::to_string(tenth * 10) + "%"), std::string::npos) << line;
  }
  // The 3840 ms are shown as 0:03, since part seconds are dropped.
  EXPECT_EQ(c.people[10], "read /srv/shop1.pos: 65536 bytes in 0:03, CRC-32 9787d733, verified\n");
  for (const std::string& line : c.people)
    for (char ch : line.substr(0, line.size() - 1))
      EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20) << "control character in " << line;
}

TEST(CliProgress, QuietShowsOnlyTheErrorAndAVerdictOfDifferences) {
  Captured c;
  ProgressReport r = report_into(ProgressStyle::kQuiet, &c);
  run_blocks(r);
  EXPECT_TRUE(c.people.empty());
  r.error(at(7, 210), "The terminal does not answer: check the cable and the port", 6);
  ASSERT_EQ(c.people.size(), 1u);
  EXPECT_EQ(c.people[0],
            "zarnxu: read: The terminal does not answer: check the cable and the port\n");
  ProgressResult differs{"/srv/shop1.pos", 0x9787d733u, "Blocks differ 3, first at 61400H"};
  differs.outcome = "differs";
  // The run above ended with nothing to say, but a result whose outcome is "differs" has to be
  // told even when quiet.
  r.end(at(128, 3840), differs);
  ASSERT_EQ(c.people.size(), 2u);
  EXPECT_NE(c.people[1].find("Blocks differ 3, first at 61400H"), std::string::npos);
}

// Every event parsed and held to the schema.
std::vector<nlohmann::json> events_of(const Captured& c) {
  static const testing_support::JsonSchema schema = testing_support::JsonSchema::program();
  std::vector<nlohmann::json> events;
  for (const std::string& line : c.programs) {
    nlohmann::json m;
    // These are expectations and not assertions, so a bad line is reported and still takes its
    // place in the list, which keeps the positions counted by the callers.
    EXPECT_TRUE(parse_json_object(line, &m)) << line;
    EXPECT_EQ(schema.check(m), "") << line;
    events.push_back(m);
  }
  return events;
}

TEST(CliProgress, JsonLinesFollowTheSchemaThrottledToOneASecond) {
  Captured c;
  ProgressReport r = report_into(ProgressStyle::kJson, &c);
  run_blocks(r);
  // The error comes after the end, so the events close with the last progress, the end and the
  // error, in that order; the checks below count back from there.
  r.error(at(3, 90), "stopped", 130, "stopped");
  EXPECT_TRUE(c.people.size() == 1 && c.people[0].rfind("zarnxu: read: stopped", 0) == 0);
  const std::vector<nlohmann::json> events = events_of(c);
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front()["event"], "begin");
  EXPECT_EQ(events.front()["status"], "running");
  const nlohmann::json& error = events.back();
  EXPECT_EQ(error["event"], "error");
  EXPECT_EQ(error["exit_status"], 130);
  EXPECT_EQ(error["outcome"], "stopped");
  EXPECT_EQ(error["status"], "ended");
  const nlohmann::json& end = events[events.size() - 2];
  EXPECT_EQ(end["event"], "end");
  EXPECT_EQ(end["status"], "ended");  // not the running of the last progress
  EXPECT_EQ(end["outcome"], "complete");
  EXPECT_EQ(end["file"], "/srv/shop1.pos");
  EXPECT_EQ(end["crc32"], "9787d733");
  EXPECT_EQ(end["verify"], "verified");
  EXPECT_EQ(end["bytes"], 65536);
  EXPECT_EQ(end["start"], "60000H");
  EXPECT_EQ(end["start_address"], 0x60000);
  EXPECT_EQ(end["size_bytes"], 65536);
  EXPECT_EQ(end["differing_blocks"], nullptr);
  EXPECT_EQ(end["device"], "/dev/serial/by-id/usb-A-port0");
  // 3.84 s of blocks: a progress line a second at most, the last block always.
  std::size_t progress = 0;
  for (const auto& e : events)
    if (e.at("event") == "progress") ++progress;
  // One line for each full second gives about three, and the first and last blocks may add one
  // each, hence 3 to 5.
  EXPECT_GE(progress, 3u);
  EXPECT_LE(progress, 5u);
  EXPECT_EQ(events[events.size() - 3]["blocks_done"], 128);
}

TEST(CliProgress, AVerifyThatDiffersAndANameThatIsNotUtf8) {
  Captured c;
  ProgressReport r = report_into(ProgressStyle::kJson, &c);
  ProgressFigures f = at(128, 3840);
  f.operation = "verify";
  f.device = "/dev/ttyUSB\xFE";
  r.begin(f, 0);
  ProgressResult differs{"/srv/\xE9t\xE9.pos", 0x9787d733u, "Blocks differ 3, first at 61400H"};
  differs.outcome = "differs";
  differs.differing_blocks = 3;
  // With 512-byte blocks from 60000H, 61400H is 1400H or 5120 bytes in, the start of block 10
  // counted from 0.
  differs.first_differing = 0x61400;
  r.end(f, differs);
  const std::vector<nlohmann::json> events = events_of(c);
  // No update was made between begin and end, so there must be no progress event here.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["device_hex"], "2f6465762f747479555342fe");
  const nlohmann::json& end = events[1];
  EXPECT_EQ(end["outcome"], "differs");
  EXPECT_EQ(end["differing_blocks"], 3);
  EXPECT_EQ(end["first_differing_address"], 0x61400);
  // Each byte that is not UTF-8 becomes one replacement character, which loses the real name; the
  // hex field carries the exact bytes so that a program can still find the file.
  EXPECT_EQ(end["file"], "/srv/\uFFFDt\uFFFD.pos");
  EXPECT_EQ(end["file_hex"], "2f7372762fe974e92e706f73");
}

}  // namespace
