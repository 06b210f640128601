// The transfers a command runs once its preparation is done: the port resolved, opened and
// locked, the files checked. Each takes its job, runs it through the engine with the command
// as its front end (no screen, no keys; SIGINT, SIGTERM and SIGHUP stop it as F6 does) and
// reports through the progress report.
#pragma once

#include <cstdint>
#include <string>

#include "cli/command_progress.h"
#include "image/image_origin.h"
#include "platform/serial_tty.h"

// How a command's transfer ended; the command turns it into its exit status.
struct CliOutcome {
  bool transferred = false;  // something went over the line: the job log gets a line
  int exit_status = 0;       // as the table of `zarnxu --help`
  std::string message;       // for a failure: the text shown and the reason
  ProgressResult result;
  std::string outcome;  // complete, failed, stopped
  std::string proof = "none";
  uint64_t bytes = 0;
  int64_t duration_ms = 0;
  int64_t naks = 0, timeouts = 0, blocks_in_doubt = 0;
  int32_t start = 0, size_kb = 0;  // the range moved
};

// Which figures a write takes where the image and the terminal differ.
enum class RangeChoice { kAsk, kFile, kTerminal };

// The line of a job: open and locked, and the device it is.
struct CliLine {
  platform::SerialLine* line = nullptr;
  std::string device;
};

struct CliReadJob {
  CliLine port;
  ProgressFigures figures;  // operation, port and device filled
  std::string out_path;     // "-" for standard output
  bool has_start = false, has_size = false;
  uint32_t start = 0;  // terminal address
  int32_t size_kb = 0;
  std::string description, remarks;
  bool twice = false;
  bool replace = false;
  // The image is joined from a read stopped and one resumed after it: its origin says so.
  bool joined = false;
  bool resume = false;  // go on with the read that stopped on this device
};

struct CliWriteJob {
  CliLine port;
  ProgressFigures figures;
  std::string in_path;
  bool verify = true;
  RangeChoice size_choice = RangeChoice::kAsk, address_choice = RangeChoice::kAsk;
  // Write an image read from a terminal with other figures (its origin block) all the same.
  bool any_terminal = false;
  bool changed = false;  // write only the blocks that differ
  bool resume = false;   // go on with the write of this image that stopped on this device
};

struct CliVerifyJob {
  CliLine port;
  ProgressFigures figures;
  std::string in_path;
};

CliOutcome run_cli_read(const CliReadJob& job, ProgressReport& report);
CliOutcome run_cli_write(const CliWriteJob& job, ProgressReport& report);
CliOutcome run_cli_verify(const CliVerifyJob& job, ProgressReport& report);
// Asks the terminal on `port` its figures and nothing else: exit status 0 with `found` filled,
// else the status and message of the failure.
CliOutcome run_cli_query(const CliLine& port, const ProgressFigures& figures,
                         ProgressReport& report, TerminalFigures* found);
