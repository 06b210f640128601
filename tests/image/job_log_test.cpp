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
#include <map>
#include <string>
#include <vector>

#include "platform/command_host.h"
#include "screens/screen_job_log.h"
#include "state/program_state.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;

std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class JobLog : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    state_ = fs::path(scratch_.path) / "state";
    setenv("XDG_STATE_HOME", state_.c_str(), 1);
    unsetenv("ZARNXU_JOBLOG");
  }
  void TearDown() override {
    unsetenv("ZARNXU_JOBLOG");
    std::error_code ec;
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
  job.ram = "512K";
  job.command_set = "paged";
  job.start_adr = "60000H";
  job.size_kb = 64;
  job.bytes = 65536;
  job.duration_ms = 3456;
  job.outcome = "failed";
  job.outcome_text = "The terminal said \"no\"\\\n\x01";
  job.host_path = "/srv/shop 1.pos";
  job.has_crc = true;
  job.crc32 = 0x81ffea6f;
  std::string why;
  ASSERT_TRUE(log_job(job, &why)) << why;  // the directories are made on the way
  job.operation = "read";
  job.has_crc = false;
  ASSERT_TRUE(log_job(job, &why)) << why;

  const std::vector<std::string> lines = lines_of(log_file());
  ASSERT_EQ(lines.size(), 2u);
  std::map<std::string, std::string> m;
  ASSERT_TRUE(parse_flat_json(lines[0], &m)) << lines[0];
  const std::map<std::string, std::string> expected = {
      {"time", "2026-12-25T00:00:00Z"},
      {"operation", "write"},
      {"port", "auto"},
      {"device", "/dev/serial/by-id/usb-A-port0"},
      {"ram", "512K"},
      {"database_start", ""},
      {"version", "null"},
      {"command_set", "paged"},
      {"tovik", "false"},
      {"start", "60000H"},
      {"size_kb", "64"},
      {"bytes", "65536"},
      {"duration_s", "3.456"},
      {"naks", "0"},
      {"timeouts", "0"},
      {"blocks_in_doubt", "0"},
      {"outcome", "failed"},
      {"message", "The terminal said \"no\"\\\n\x01"},
      {"file", "/srv/shop 1.pos"},
      {"crc32", "81ffea6f"},
      {"verify", "null"},
      {"proof", "none"},
  };
  EXPECT_EQ(m, expected);
  ASSERT_TRUE(parse_flat_json(lines[1], &m));
  EXPECT_EQ(m["operation"], "read");
  EXPECT_EQ(m["crc32"], "null");
}

TEST_F(JobLog, LinesOfSeveralProgramsAtOnceNeverInterleave) {
  constexpr int kWriters = 4, kEach = 150;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      JobRecord job;
      job.operation = "read";
      job.outcome_text =
          std::string(3000, static_cast<char>('a' + w));  // longer than a pipe's atom
      std::string why;
      for (int i = 0; i < kEach; ++i) {
        job.bytes = static_cast<uint64_t>(i);
        if (!log_job(job, &why)) _exit(1);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::vector<std::string> lines = lines_of(log_file());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kWriters * kEach));
  for (const std::string& line : lines) {
    std::map<std::string, std::string> m;
    ASSERT_TRUE(parse_flat_json(line, &m)) << line.substr(0, 80);
    EXPECT_EQ(m["message"], std::string(3000, m["message"][0]));
  }
}

TEST_F(JobLog, OffWritesNothingAndAnUnwritablePlaceIsAReasonNotAFailure) {
  setenv("ZARNXU_JOBLOG", "off", 1);
  std::string why;
  EXPECT_TRUE(log_job(JobRecord{}, &why));
  EXPECT_FALSE(fs::exists(state_));
  unsetenv("ZARNXU_JOBLOG");
  // The state directory is a file: nothing can be made under it.
  std::ofstream(state_.string()) << "x";
  EXPECT_FALSE(log_job(JobRecord{}, &why));
  EXPECT_NE(why.find(state_.string()), std::string::npos) << why;
}

TEST_F(JobLog, AFullScreenTransferLogsTheFiguresOfTheStateAndTheImagesCrc) {
  std::strcpy(memory_size, " 512K");
  std::strcpy(memory_start_adr, "60000H");
  std::strcpy(transfer_size, "  32K");
  std::strcpy(transfer_start_adr, "60000H");
  std::strcpy(com_port, "2");
  gv_real_bios_version = 300;
  setenv("ZARNXU_COM2", "/dev/ttyUSB3", 1);
  std::string image = "D" + std::string(31, ' ') + "03/07/1996" + "  32K\xFF" + "60000H" +
                      std::string(64, ' ') + std::string(137, '\xFF') + " " +
                      std::string(32768, 'd');
  scratch_.write("SHOP1.pos", image);
  log_screen_transfer("read", 1500, true, 32768, "C:SHOP1.pos");
  log_screen_transfer("write", 200, false, 1024, nullptr);
  unsetenv("ZARNXU_COM2");

  const std::vector<std::string> lines = lines_of(log_file());
  ASSERT_EQ(lines.size(), 2u);
  std::map<std::string, std::string> m;
  ASSERT_TRUE(parse_flat_json(lines[0], &m)) << lines[0];
  EXPECT_EQ(m["port"], "COM2");
  EXPECT_EQ(m["device"], "/dev/ttyUSB3");
  EXPECT_EQ(m["ram"], "512K");
  EXPECT_EQ(m["version"], "300");
  EXPECT_EQ(m["size_kb"], "32");
  EXPECT_EQ(m["outcome"], "complete");
  EXPECT_EQ(m["file"], scratch_.path + "/SHOP1.pos");
  EXPECT_EQ(m["crc32"], "81ffea6f");  // zlib.crc32(b'd' * 32768)
  EXPECT_EQ(m["duration_s"], "1.500");
  ASSERT_TRUE(parse_flat_json(lines[1], &m)) << lines[1];
  EXPECT_EQ(m["outcome"], "failed");
  EXPECT_EQ(m["file"], "null");
  EXPECT_EQ(m["bytes"], "1024");
}

}  // namespace
