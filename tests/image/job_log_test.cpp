// The job log: one JSON line per transfer in the user's state directory, whole even when
// several programs append at once, and a warning only when it cannot be written.
#include "image/job_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "line/line.h"
#include "platform/command_host.h"
#include "screens/screen_job_log.h"
#include "state/program_state.h"
#include "support/json_schema.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::JsonSchema;
using testing_support::ScratchDir;

// A line of the log, parsed and held to the schema.
json job_line(const std::string& line) {
  // Static, so the schema is loaded once and shared by the later calls. The checks below are
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  static const JsonSchema schema = JsonSchema::program();
  json m;
  EXPECT_TRUE(parse_json_object(line, &m)) << line;
  EXPECT_EQ(schema.check(m), "") << line;
  return m;
}

// A line end that reached the file unescaped would split its record here, so the callers' line
// counts also check the escaping. A file that cannot be opened gives an empty list.
std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class JobLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // The full-screen test changes the program's global state; resetting it here keeps one test's
    // figures out of the next.
    reset_program_state();
    // Only the path is set, nothing is created: one test relies on log_job making the directories,
    // another on nothing being there at all.
    state_ = fs::path(scratch_.path) / "state";
    setenv("XDG_STATE_HOME", state_.c_str(), 1);
    // A value inherited from the shell that runs the tests could switch the log off.
    unsetenv("ZARNXU_JOBLOG");
  }
  void TearDown() override {
    unsetenv("ZARNXU_JOBLOG");
    std::error_code ec;
    // At this point the path may be a directory, a plain file or nothing. The error_code form
    // reports trouble without throwing out of the teardown.
    fs::remove_all(state_, ec);
  }
  fs::path log_file() const { return state_ / "zarnxu" / "jobs.jsonl"; }
  ScratchDir scratch_;
  fs::path state_;
};

TEST_F(JobLog, ARecordIsOneLineThatReadsBackFieldForField) {
  JobRecord job;
  job.time_utc = 1'798'156'800;  // 2026-12-25 00:00:00 UTC
  job.operation = "write";
  job.port = "auto";
  job.device = "/dev/serial/by-id/usb-A-port0";
  job.ram = 512;
  job.command_set = "paged";
  job.start = 0x60000;
  job.size_kb = 64;
  job.bytes = 65536;
  job.duration_ms = 3456;
  job.outcome = "failed";
  // A quote, a backslash, a line end and a control byte all need escaping for the record to stay
  // one line of JSON.
  job.outcome_text = "The terminal said \"no\"\\\n\x01";
  job.host_path = "/srv/shop 1.pos";
  job.has_crc = true;
  job.crc32 = 0x81ffea6f;
  std::string why;
  ASSERT_TRUE(log_job(job, &why)) << why;  // the directories are made on the way
  job.operation = "read";
  // The CRC value itself is left in the record, so the null expected in the second line has to
  // come from this flag.
  job.has_crc = false;
  ASSERT_TRUE(log_job(job, &why)) << why;

  const std::vector<std::string> lines = lines_of(log_file());
  ASSERT_EQ(lines.size(), 2u);
  // Numbers as numbers, null where the query left no figure (the database start here).
  const json expected = {
      {"time", "2026-12-25T00:00:00Z"},
      {"operation", "write"},
      {"port", "auto"},
      {"device", "/dev/serial/by-id/usb-A-port0"},
      {"ram", "512K"},
      {"ram_bytes", 524288},
      {"database_start", nullptr},
      {"database_start_address", nullptr},
      {"version", nullptr},
      {"command_set", "paged"},
      {"tovik", false},
      {"start", "60000H"},
      {"start_address", 0x60000},
      {"size_kb", 64},
      {"size_bytes", 65536},
      {"bytes", 65536},
      {"duration_s", 3.456},
      {"naks", 0},
      {"timeouts", 0},
      {"blocks_in_doubt", 0},
      {"outcome", "failed"},
      {"message", "The terminal said \"no\"\\\n\x01"},
      {"file", "/srv/shop 1.pos"},
      {"crc32", "81ffea6f"},
      {"verify", nullptr},
      {"differing_blocks", nullptr},
      {"first_differing_address", nullptr},
      {"proof", "none"},
  };
  // Equality covers the whole object: a field too many fails as well as one missing, while the
  // order of the keys does not matter.
  EXPECT_EQ(job_line(lines[0]), expected);
  const json second = job_line(lines[1]);
  EXPECT_EQ(second["operation"], "read");
  EXPECT_EQ(second["crc32"], nullptr);
}

// A host name that is not UTF-8 keeps the line JSON: U+FFFD in the text, the bytes in hex.
TEST_F(JobLog, ANameThatIsNotUtf8StaysJsonAndKeepsItsBytes) {
  JobRecord job;
  job.operation = "read";
  job.command_set = "basic";
  job.outcome = "complete";
  job.host_path = "/srv/caf\xE9\xFF.pos";
  // The length 8 is given because a plain C string would end at the NUL. The final 0xC3 opens a
  // two-byte character that never gets its second byte.
  job.outcome_text = std::string("cut\0here", 8) + " \xC3";
  job.verify = "3 blocks differ";
  job.differing_blocks = 3;
  job.first_differing = 0x61400;
  std::string why;
  ASSERT_TRUE(log_job(job, &why)) << why;
  const std::vector<std::string> lines = lines_of(log_file());
  ASSERT_EQ(lines.size(), 1u);
  const json m = job_line(lines[0]);
  EXPECT_EQ(m["file"], "/srv/caf\uFFFD\uFFFD.pos");
  EXPECT_EQ(m["file_hex"], "2f7372762f636166e9ff2e706f73");
  // 12 bytes: the 8 of the first part, one space, and the 3 that U+FFFD takes in UTF-8.
  EXPECT_EQ(m["message"], std::string("cut\0here \uFFFD", 12));
  EXPECT_EQ(m["differing_blocks"], 3);
  EXPECT_EQ(m["first_differing_address"], 0x61400);
  EXPECT_EQ(m.count("device_hex"), 0u);  // a name that is UTF-8 has no second form
}

TEST_F(JobLog, LinesOfSeveralProgramsAtOnceNeverInterleave) {
  constexpr int kWriters = 4, kEach = 150;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child has to leave through _exit on every path. Returning would run the rest of the test
    // and its teardown, which deletes the directory the other writers are still using.
    if (pid == 0) {
      JobRecord job;
      job.operation = "read";
      // Each writer repeats a letter of its own, so a piece of another writer's line inside a
      // message shows up as a foreign letter.
      job.outcome_text =
          std::string(3000, static_cast<char>('a' + w));  // longer than a pipe's atom
      std::string why;
      for (int i = 0; i < kEach; ++i) {
        job.bytes = static_cast<uint64_t>(i);
        // An assertion failing in the child would not reach the parent's results; the exit status
        // carries the failure instead.
        if (!log_job(job, &why)) _exit(1);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  // All writers must have ended before the log is read, or the count of 4 * 150 = 600 lines could
  // come up short.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::vector<std::string> lines = lines_of(log_file());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kWriters * kEach));
  for (const std::string& line : lines) {
    json m;
    ASSERT_TRUE(parse_json_object(line, &m)) << line.substr(0, 80);
    const std::string message = m["message"];
    EXPECT_EQ(message, std::string(3000, message[0]));
  }
}

TEST_F(JobLog, OffWritesNothingAndAnUnwritablePlaceIsAReasonNotAFailure) {
  setenv("ZARNXU_JOBLOG", "off", 1);
  std::string why;
  // A log that is switched off counts as success, so a caller does not warn about it; the next
  // check shows that not even the directory was made.
  EXPECT_TRUE(log_job(JobRecord{}, &why));
  EXPECT_FALSE(fs::exists(state_));
  unsetenv("ZARNXU_JOBLOG");
  // The state directory is a file: nothing can be made under it.
  std::ofstream(state_.string()) << "x";
  EXPECT_FALSE(log_job(JobRecord{}, &why));
  EXPECT_NE(why.find(state_.string()), std::string::npos) << why;
}

TEST_F(JobLog, AFullScreenTransferLogsTheFiguresOfTheStateAndTheImagesCrc) {
  memory_size = 512;
  memory_start_adr = 0x60000;
  transfer_size = 32;
  transfer_start_adr = 0x60000;
  com_port = 2;
  gv_real_bios_version = 300;
  setenv("ZARNXU_COM2", "/dev/ttyUSB3", 1);
  Line line;
  const Line::InForce full_screen_line(line);
  // The header adds up to 256 bytes: 32 + 10 + 6 + 6 + 64 + 137 + 1. The literal is split after
  // \xFF because a hex escape takes in every hex digit that follows, and "60000" would become part
  // of it.
  std::string image = "D" + std::string(31, ' ') + "03/07/1996" + "  32K\xFF" + "60000H" +
                      std::string(64, ' ') + std::string(137, '\xFF') + " " +
                      std::string(32768, 'd');
  scratch_.write("SHOP1.pos", image);
  // The default ScreenJobEnd stands for a transfer that ended well. The DOS name with its drive
  // letter is expected in the log as the full host path.
  log_screen_transfer("read", 1500, ScreenJobEnd{}, 32768, "C:SHOP1.pos");
  ScreenJobEnd failed;
  failed.outcome = "failed";
  log_screen_transfer("write", 200, failed, 1024, nullptr);
  // A query that got no answer leaves the figures' texts empty: null, not "K" and "H".
  memory_size = std::nullopt;
  memory_start_adr = std::nullopt;
  transfer_size = std::nullopt;
  transfer_start_adr = std::nullopt;
  log_screen_transfer("write", 10, failed, 0, nullptr);
  // TearDown does not clear this variable, so it is taken back here, ahead of the first ASSERT
  // that could end the test early.
  unsetenv("ZARNXU_COM2");

  const std::vector<std::string> lines = lines_of(log_file());
  ASSERT_EQ(lines.size(), 3u);
  json m = job_line(lines[0]);
  EXPECT_EQ(m["port"], "COM2");
  EXPECT_EQ(m["device"], "/dev/ttyUSB3");
  EXPECT_EQ(m["ram"], "512K");
  EXPECT_EQ(m["database_start_address"], 0x60000);
  EXPECT_EQ(m["version"], 300);
  EXPECT_EQ(m["size_kb"], 32);
  EXPECT_EQ(m["outcome"], "complete");
  EXPECT_EQ(m["file"], scratch_.path + "/SHOP1.pos");
  // The CRC covers the 32768 data bytes only, without the 256-byte header in front of them.
  EXPECT_EQ(m["crc32"], "81ffea6f");  // zlib.crc32(b'd' * 32768)
  EXPECT_EQ(m["duration_s"], 1.5);
  m = job_line(lines[1]);
  EXPECT_EQ(m["outcome"], "failed");
  EXPECT_EQ(m["file"], nullptr);
  // The bytes moved before the failure, not the 32K that was asked for.
  EXPECT_EQ(m["bytes"], 1024);
  m = job_line(lines[2]);
  for (const char* unknown : {"ram", "ram_bytes", "database_start", "database_start_address",
                              "start", "start_address", "size_kb", "size_bytes"})
    EXPECT_EQ(m[unknown], nullptr) << unknown;
}

}  // namespace
