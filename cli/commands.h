// The command line: `zarnxu read|write|verify|info|compare|ports|log ...`, for scripts and
// for several terminals at once. No command takes over the terminal or asks a question.
#pragma once

#include <string>
#include <vector>

#include "cli/command_transfers.h"
#include "cli/exit_status.h"

// The commands' one-line forms, for `zarnxu --help`.
extern const char* const kCliCommandsUsage;

enum class CliCommand { kRead, kWrite, kVerify, kInfo, kCompare, kPorts, kLog, kConfig, kImages };

struct CliArgs {
  CliCommand command = CliCommand::kInfo;
  bool help = false;
  std::string out, in;
  bool has_port = false;
  std::string port;
  bool has_start = false, has_size = false;
  uint32_t start = 0;   // as checked: up to five hexadecimal digits
  int32_t size_kb = 0;  // as checked: a memory size
  std::string description, remarks;
  bool twice = false, force = false, yes = false, no_verify = false;
  bool changed = false, resume = false;
  RangeChoice size_choice = RangeChoice::kAsk, address_choice = RangeChoice::kAsk;
  bool quiet = false, json = false;
  bool verbose = false;  // the frame trace on standard error
  std::string profile;   // --profile: the settings file's profile
  int log_lines = 20;
  std::vector<std::string> files;  // of info and compare, the directories of images
  bool any_terminal = false;       // write: an image read from another terminal too
  bool has_for_port = false;       // images: mark those that fit the terminal on this port
  std::string for_port;
  bool check = false;  // images: read the data and compare its CRC-32
};

// Parses and checks the command line of a command (argv[1] names it). 0 with `args` filled,
// or the usage status with the one-line reason in `why`. The range flags follow the memory
// allocation change's rules and texts, so the text table must be loaded.
int parse_cli(int argc, const char* const* argv, CliArgs* args, std::string* why);

// The commands' names, for the nearest one to a word that is none.
std::vector<std::string> cli_command_names();

// Runs the command argv[1] names and returns the exit status; -1 when it names none.
int run_command_line(int argc, const char* const* argv);
