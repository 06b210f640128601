/*
 * Turns the words after the program's name into one CliArgs, settles the settings and carries out
 * the command they name. Two tables drive the parsing: one holds the commands with their help, the
 * other the flags with the commands that accept them. run_command_line then either answers from
 * files and devices or hands over to run_transfer, which checks the file, opens the port, runs the
 * job, closes the line and logs the result. Failures travel as an exit status with a reason in a
 * string named why, which the callee fills and a caller reports.
 */
#include "cli/commands.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

#include "cli/command_images.h"
#include "cli/command_port.h"
#include "cli/settings.h"
#include "console/field_editor.h"
#include "console/text_table.h"
#include "image/image_file.h"
#include "image/image_info.h"
#include "image/job_log.h"
#include "platform/command_host.h"
#include "platform/dosfs.h"
#include "platform/serial_devices.h"
#include "platform/serial_tty.h"
#include "screens/port_screen.h"
#include "state/program_state.h"
#include "state/text_numbers.h"

// The seven leading spaces are the width of "Usage: ", so these lines can stand under a first
// usage line with their commands aligned.
const char* const kCliCommandsUsage =
    "       zarnxu read --out FILE [--port P] [--start ADDR] [--size N] ...\n"
    "       zarnxu write --in FILE [--port P] --yes [--no-verify] ...\n"
    "       zarnxu verify --in FILE [--port P]\n"
    "       zarnxu info FILE.pos ... | compare A.pos B.pos | ports\n"
    "       zarnxu log [--json] [-n N]\n"
    "       zarnxu config [--profile NAME]\n"
    "       zarnxu images [DIR ...] [--check] [--for-port P] [--json]\n";

namespace {

// Counted in bytes by header_text_flag. The help of read states both limits in words, so a change
// here has to be made there too.
constexpr std::size_t kDescriptionMax = 32, kRemarksMax = 64;

struct CommandName {
  const char* name;
  CliCommand command;
  const char* help;
};

// find_command takes the first entry whose name matches, so a name must stand once. A command
// added here also needs its bit in the rules of kFlags, a case in check_whole and a branch of its
// own in run_command_line, whose default case runs a transfer.
const CommandName kCommands[] = {
    {"read", CliCommand::kRead,
     "Usage: zarnxu read --out FILE [--port P] [--start ADDR] [--size N]\n"
     "                   [--description T] [--remarks T] [--twice] [--force]\n"
     "                   [--resume] [-q|--json] [-v] [--profile NAME]\n"
     "Reads the terminal's database area, or the range --start and --size give, and\n"
     "saves it as an image file. --out - writes the image to standard output.\n"
     "The flash program memory starts at 80000: --start 80000 --size 512 reads its\n"
     "page 0, --size 768 pages 1 and 2 as well (paged command set; man zarnxu, FLASH).\n"
     "\n"
     "  -o, --out FILE    the image file; an existing one is replaced only by --force\n"
     "  -p, --port P      COM1, COM2, 1, 2, a device path, a /dev/serial/by-id name or\n"
     "                    auto (the one serial device present); default $ZARNXU_PORT,\n"
     "                    else the settings file's, else COM1\n"
     "  --start ADDR      start address: up to five hexadecimal digits, e.g. 60000\n"
     "  --size N          size in K: a multiple of 32 from 32 to 2048\n"
     "  --description T   the header's description (at most 32 characters)\n"
     "  --remarks T       the header's remarks (at most 64 characters)\n"
     "  --twice           read every block twice, taking it when two reads agree\n"
     "  -f, --force       replace an existing FILE (whole, once the read is complete)\n"
     "  --resume          go on with the read that stopped on this port, from the first\n"
     "                    block it lacks (the same range and terminal figures)\n"
     "  -q                show only errors\n"
     "  -v, --verbose     every frame sent and received on standard error\n"
     "  --json            JSON Lines on standard output (not with --out -)\n"
     "  --profile NAME    the settings of [profile NAME] in the settings file\n"},
    {"write", CliCommand::kWrite,
     "Usage: zarnxu write --in FILE [--port P] --yes [--no-verify] [-q|--json] [-v]\n"
     "                    [--changed] [--resume]\n"
     "                    [--use-file-size|--use-terminal-size]\n"
     "                    [--use-file-address|--use-terminal-address] [--profile NAME]\n"
     "Writes an image file into the terminal, then reads it back and compares.\n"
     "A flash image (start 80000H or above) goes to its own address, whole; past 768 K\n"
     "a terminal below version 304 stops before flash page 3 (man zarnxu, FLASH).\n"
     "\n"
     "  -i, --in FILE           the image file\n"
     "  -p, --port P            as for read\n"
     "  -y, --yes               required: confirms the write\n"
     "  --no-verify             leave out the read-back\n"
     "  --changed               read each block first and write only those that differ,\n"
     "                          reading them back (no separate verify)\n"
     "  --resume                go on with the write of this image that stopped on this\n"
     "                          port, from the first block not proven\n"
     "  --use-file-size         where the sizes differ, send the file's size\n"
     "  --use-terminal-size     ... or the terminal's\n"
     "  --use-file-address      where the start addresses differ, the file's\n"
     "  --use-terminal-address  ... or the terminal's\n"
     "  --use-file-range        both of the file's; --use-terminal-range both of the\n"
     "                          terminal's\n"
     "  --any-terminal          write an image read from a terminal of another version\n"
     "                          or other figures (its origin block) all the same\n"
     "  -q, -v, --json          as for read\n"
     "  --profile NAME          as for read\n"},
    {"verify", CliCommand::kVerify,
     "Usage: zarnxu verify --in FILE [--port P] [-q|--json] [-v] [--profile NAME]\n"
     "Reads the range of an image file back from the terminal and compares; prints how\n"
     "many 512-byte blocks differ and the address of the first.\n"},
    {"info", CliCommand::kInfo,
     "Usage: zarnxu info FILE.pos [FILE.pos ...]\n"
     "Shows each image's header, its data length and the data's CRC-32, and whether\n"
     "the data is what its origin block says was read; status 3 when a file is not\n"
     "an image or is short of its size (the same as zarnxu --info). - reads an image\n"
     "from standard input: zarnxu read --out - | zarnxu info -\n"},
    {"compare", CliCommand::kCompare,
     "Usage: zarnxu compare A.pos B.pos\n"
     "Pairs the 512-byte blocks of two images by terminal address: lists those of the\n"
     "range both hold that differ, then the ranges only one holds. Status 0 when they\n"
     "hold the same data at the same addresses, 1 when they differ in any of that, 3\n"
     "on a file that is not an image. Either may be - for standard input.\n"},
    {"ports", CliCommand::kPorts,
     "Usage: zarnxu ports\n"
     "Lists the serial devices present and what COM1 and COM2 stand for.\n"},
    {"log", CliCommand::kLog,
     "Usage: zarnxu log [--json] [-n N]\n"
     "Shows the last N (default 20) transfers of the job log, newest last; --json\n"
     "prints its lines as they are. The log is $XDG_STATE_HOME/zarnxu/jobs.jsonl\n"
     "(default ~/.local/state/zarnxu/); ZARNXU_JOBLOG=off stops the logging.\n"},
    {"config", CliCommand::kConfig,
     "Usage: zarnxu config [--profile NAME]\n"
     "Shows the settings in force and where each came from: a flag, the environment,\n"
     "the profile of the settings file ($XDG_CONFIG_HOME/zarnxu/config, default\n"
     "~/.config/zarnxu/config), its [default] section, or the program's own default.\n"
     "The profile is --profile NAME, else $ZARNXU_PROFILE. Keys: port, twice,\n"
     "description, remarks, no-verify, verify-read, com1, com2, joblog, trace and\n"
     "drive-A to drive-Z. A file out of form is refused with its line (status 2).\n"},
    {"images", CliCommand::kImages, kImagesHelp},
};

}  // namespace

// The names come in the table's order. The option forms such as --info are left out, being other
// spellings of names already in the list.
std::vector<std::string> cli_command_names() {
  std::vector<std::string> names;
  for (const CommandName& c : kCommands) names.emplace_back(c.name);
  return names;
}

namespace {

// The option forms of the tools are the commands themselves: the same checks, the same
// statuses.
const struct {
  const char* option;
  const char* command;
} kOptionForms[] = {{"--info", "info"}, {"--compare", "compare"}, {"--list-ports", "ports"}};

// An option form is first replaced by its command's name, so --compare and compare end at the same
// entry. The pointer returned leads into the static table and stays good for the whole run;
// nullptr means the word is no command.
const CommandName* find_command(const char* name) {
  for (const auto& form : kOptionForms)
    if (std::strcmp(form.option, name) == 0) name = form.command;
  for (const CommandName& c : kCommands)
    if (std::strcmp(c.name, name) == 0) return &c;
  return nullptr;
}

bool is_hex(char c) {
  // isxdigit is defined only for the values of an unsigned char and EOF, so a byte above 7F,
  // negative where char is signed, has to be cast first.
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Up to five hexadecimal digits, an H after them allowed.
bool address_flag(const std::string& v, uint32_t* out) {
  std::string digits = v;
  // H is no hexadecimal digit, so taking it off cannot lose part of the number: 80000H becomes
  // 80000. One letter is removed at most, so 8000HH is refused by the digit test below.
  if (!digits.empty() && (digits.back() == 'H' || digits.back() == 'h')) digits.pop_back();
  // The length is tested after the H is gone: 80000H passes with its six characters, 100000 does
  // not. Five digits reach FFFFF at most, which fits the 32-bit result. A refusal leaves the
  // result as it was.
  if (digits.empty() || digits.size() > 5) return false;
  for (char c : digits)
    if (!is_hex(c)) return false;
  *out = address_text_value(digits.c_str());
  return true;
}

// Digits, a K after them allowed; the memory allocation change's rule decides.
bool size_flag(const std::string& v, int32_t* out, std::string* why) {
  std::string digits = v;
  if (!digits.empty() && (digits.back() == 'K' || digits.back() == 'k')) digits.pop_back();
  // Four digits keep the number at 9999 or less before it is converted, so overflow cannot arise.
  // A sign, a space or a decimal point is refused here as well, since digits alone may remain:
  // 512K passes as 512, while -512 and 51.2 do not.
  if (digits.empty() || digits.size() > 4 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    *why = "--size: a number of K, e.g. 512";
    return false;
  }
  const int32_t kb = size_text_kb(digits.c_str());
  // A refusal is the number of a message text and 0 means the size is allowed. The reason quotes
  // the value as it was typed, the K included.
  if (const int16_t refusal = mem_size_refusal(kb); refusal != 0) {
    *why = std::string("--size ") + v + ": " + text(refusal);
    return false;
  }
  *out = kb;
  return true;
}

// Refuses a text that is too long instead of cutting it, so the user sees that it would not fit.
// An empty text passes.
bool header_text_flag(const char* flag, const std::string& v, std::size_t max, std::string* why) {
  if (v.size() > max) {
    *why = std::string(flag) + ": at most " + std::to_string(max) + " characters";
    return false;
  }
  for (char c : v) {
    // Without the cast, bytes from 80 up would be negative where char is signed and would count as
    // control characters; as unsigned values they pass.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      *why = std::string(flag) + ": no control characters";
      return false;
    }
  }
  return true;
}

// kAsk means nothing has been chosen yet. Giving the same choice twice is accepted, so
// --use-file-size goes together with --use-file-range; a different second choice is refused,
// whichever flag came first.
bool set_choice(RangeChoice* choice, RangeChoice value, std::string* why) {
  if (*choice != RangeChoice::kAsk && *choice != value) {
    *why = "the file's and the terminal's figures cannot both be chosen";
    return false;
  }
  *choice = value;
  return true;
}

// Which flags a command takes; those with a value take it as the next word or after '='.
struct FlagRule {
  const char* name;
  bool value;
  unsigned commands;  // bits of CliCommand
};

// Gives each command one bit of an unsigned, so a rule can name several commands with |. The
// values of CliCommand must therefore stay below the number of bits in an unsigned.
constexpr unsigned bit(CliCommand c) {
  return 1u << static_cast<unsigned>(c);
}
constexpr unsigned kTransfers =
    bit(CliCommand::kRead) | bit(CliCommand::kWrite) | bit(CliCommand::kVerify);

// parse_cli accepts a flag when its name is here and its mask holds the command's bit; for the
// other commands it is an unknown option. The full mask of --profile covers commands added later
// too. A new flag also needs its branch in apply_flag.
const FlagRule kFlags[] = {
    {"--out", true, bit(CliCommand::kRead)},
    {"--in", true, bit(CliCommand::kWrite) | bit(CliCommand::kVerify)},
    {"--port", true, kTransfers},
    {"--start", true, bit(CliCommand::kRead)},
    {"--size", true, bit(CliCommand::kRead)},
    {"--description", true, bit(CliCommand::kRead)},
    {"--remarks", true, bit(CliCommand::kRead)},
    {"--twice", false, bit(CliCommand::kRead)},
    {"--force", false, bit(CliCommand::kRead)},
    {"--yes", false, bit(CliCommand::kWrite)},
    {"--no-verify", false, bit(CliCommand::kWrite)},
    {"--changed", false, bit(CliCommand::kWrite)},
    {"--resume", false, bit(CliCommand::kRead) | bit(CliCommand::kWrite)},
    {"--use-file-size", false, bit(CliCommand::kWrite)},
    {"--use-terminal-size", false, bit(CliCommand::kWrite)},
    {"--use-file-address", false, bit(CliCommand::kWrite)},
    {"--use-terminal-address", false, bit(CliCommand::kWrite)},
    {"--use-file-range", false, bit(CliCommand::kWrite)},
    {"--use-terminal-range", false, bit(CliCommand::kWrite)},
    {"-q", false, kTransfers},
    {"--quiet", false, kTransfers},
    {"--verbose", false, kTransfers},
    {"--profile", true, ~0u},
    {"--json", false, kTransfers | bit(CliCommand::kLog) | bit(CliCommand::kImages)},
    {"--any-terminal", false, bit(CliCommand::kWrite)},
    {"--for-port", true, bit(CliCommand::kImages)},
    {"--check", false, bit(CliCommand::kImages)},
    {"-n", true, bit(CliCommand::kLog)},
};

// The short forms, as the users of other flashers type them: each stands for a long flag.
// They may be run together (-yq), and the last of them may carry its value (-pCOM2).
struct ShortFlag {
  char letter;
  const char* name;
};
// The names on the right must be spelled as in kFlags, where parse_cli looks them up next. --help
// is the exception: it has no rule there and is dealt with before the lookup.
const ShortFlag kShortFlags[] = {
    {'p', "--port"},  {'o', "--out"},     {'i', "--in"}, {'y', "--yes"},  {'f', "--force"},
    {'q', "--quiet"}, {'v', "--verbose"}, {'n', "-n"},   {'h', "--help"},
};

const char* long_of(char letter) {
  for (const ShortFlag& f : kShortFlags)
    if (f.letter == letter) return f.name;
  return nullptr;
}

// Stores one flag that kFlags has already allowed for the command. False comes with why filled; on
// success why is left alone, which check_whole depends on. A name without a branch here falls
// through to true and changes nothing. A flag given twice keeps its last value, apart from the
// range choices, which set_choice guards.
bool apply_flag(const std::string& name, const std::string& v, CliArgs* a, std::string* why) {
  if (name == "--out") {
    a->out = v;
  } else if (name == "--in") {
    a->in = v;
  } else if (name == "--port") {
    a->has_port = true;
    a->port = v;
  } else if (name == "--start") {
    a->has_start = true;
    // has_start is set before the value is checked. That does no harm, as a refusal here ends the
    // whole parse and the half-filled CliArgs is not used.
    if (!address_flag(v, &a->start)) {
      *why = "--start " + v + ": up to five hexadecimal digits, e.g. 60000";
      return false;
    }
  } else if (name == "--size") {
    a->has_size = true;
    return size_flag(v, &a->size_kb, why);
  } else if (name == "--description") {
    a->description = v;
    return header_text_flag("--description", v, kDescriptionMax, why);
  } else if (name == "--remarks") {
    a->remarks = v;
    return header_text_flag("--remarks", v, kRemarksMax, why);
  } else if (name == "--twice") {
    a->twice = true;
  } else if (name == "--force") {
    a->force = true;
  } else if (name == "--yes") {
    a->yes = true;
  } else if (name == "--no-verify") {
    a->no_verify = true;
  } else if (name == "--changed") {
    a->changed = true;
  } else if (name == "--resume") {
    a->resume = true;
  } else if (name == "--use-file-size" || name == "--use-terminal-size") {
    return set_choice(&a->size_choice,
                      name == "--use-file-size" ? RangeChoice::kFile : RangeChoice::kTerminal, why);
  } else if (name == "--use-file-address" || name == "--use-terminal-address") {
    return set_choice(&a->address_choice,
                      name == "--use-file-address" ? RangeChoice::kFile : RangeChoice::kTerminal,
                      why);
  } else if (name == "--use-file-range" || name == "--use-terminal-range") {
    const RangeChoice c = name == "--use-file-range" ? RangeChoice::kFile : RangeChoice::kTerminal;
    // The size is settled first and && stops at a conflict: after --use-file-size,
    // --use-terminal-range fails on the size and does not reach the address.
    return set_choice(&a->size_choice, c, why) && set_choice(&a->address_choice, c, why);
  } else if (name == "-q" || name == "--quiet") {
    a->quiet = true;
  } else if (name == "--verbose") {
    a->verbose = true;
  } else if (name == "--profile") {
    a->profile = v;
    if (v.empty()) {
      *why = "--profile needs a name";
      return false;
    }
  } else if (name == "--json") {
    a->json = true;
  } else if (name == "--any-terminal") {
    a->any_terminal = true;
  } else if (name == "--for-port") {
    a->has_for_port = true;
    a->for_port = v;
  } else if (name == "--check") {
    a->check = true;
  } else if (name == "-n") {
    // Six digits at most keep the value within what atoi can return. The last test refuses 0 and
    // 000, which are made of digits but ask for no lines.
    if (v.empty() || v.size() > 6 || v.find_first_not_of("0123456789") != std::string::npos ||
        std::atoi(v.c_str()) < 1) {
      *why = "-n " + v + ": a number of lines from 1";
      return false;
    }
    a->log_lines = std::atoi(v.c_str());
  }
  return true;
}

// The checks that need all the flags.
bool check_whole(CliArgs* a, std::string* why) {
  // Works on an empty why: a case that finds something missing writes its reason, and an empty
  // string at the end means the flags fit together. Each case gives one reason at a time, so read
  // with neither a file nor anything else right hears about --out first.
  switch (a->command) {
    case CliCommand::kRead:
      if (a->out.empty())
        *why = "--out FILE is required (--out - for standard output)";
      else if (a->out == "-" && a->json)
        *why = "--json and --out - both want standard output";
      else if (a->out == "-" && a->resume)
        *why = "--resume needs a file: --out FILE";
      break;
    case CliCommand::kWrite:
      if (a->in.empty())
        *why = "--in FILE is required";
      else if (!a->yes)
        *why = "--yes is required: it confirms the write into the terminal";
      break;
    case CliCommand::kVerify:
      if (a->in.empty()) *why = "--in FILE is required";
      break;
    case CliCommand::kInfo:
      if (a->files.empty()) *why = "a FILE.pos is required";
      break;
    case CliCommand::kCompare:
      if (a->files.size() != 2) *why = "two files are required";
      break;
    case CliCommand::kPorts:
    case CliCommand::kLog:
    case CliCommand::kConfig:
      if (!a->files.empty()) *why = "unexpected argument: " + a->files[0];
      break;
    case CliCommand::kImages:
      break;
  }
  // Tested after the switch and written over a reason found there, so a transfer given both flags
  // and no file is told about the two flags.
  if (a->json && a->quiet) *why = "-q and --json do not go together";
  return why->empty();
}

// True when argv[1] names a command.
bool is_cli_command(int argc, const char* const* argv) {
  // The count is tested first: a program started without arguments has a null argv[1], and
  // find_command compares it as a string.
  return argc >= 2 && find_command(argv[1]) != nullptr;
}

}  // namespace

// Needs argv[1] to exist, which run_command_line makes sure of through is_cli_command. Returns 0
// or the usage status with why filled; after a failure the CliArgs may hold some of the flags
// already read.
int parse_cli(int argc, const char* const* argv, CliArgs* a, std::string* why) {
  why->clear();
  const CommandName* c = find_command(argv[1]);
  if (c == nullptr) {
    *why = std::string("unknown command: ") + argv[1];
    return cli_status::kUsage;
  }
  a->command = c->command;
  // ports and log take no file in the end. Their stray words are gathered here and refused by
  // check_whole, so a --help later on the line is still answered; read, write, verify and config
  // refuse such a word at once.
  const bool takes_files = c->command == CliCommand::kInfo || c->command == CliCommand::kCompare ||
                           c->command == CliCommand::kPorts || c->command == CliCommand::kLog ||
                           c->command == CliCommand::kImages;
  bool flags_done = false;
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    // A lone - stands for standard input or output and is an argument, not an option. So is an
    // empty word, which the test for empty also keeps away from word[0]. After -- a file name may
    // begin with a dash.
    if (flags_done || word == "-" || word.empty() || word[0] != '-') {
      if (!takes_files) {
        *why = "unexpected argument: " + word;
        return cli_status::kUsage;
      }
      a->files.push_back(word);
      continue;
    }
    if (word == "--") {
      flags_done = true;
      continue;
    }
    // One word: a long flag (its value after '=' or as the next word), or short flags.
    struct Given {
      // The name is the long form the tables know; what was typed is kept for the messages, so a
      // user who typed -y to read is told about -y and not --yes. inline_value tells --out= with
      // an empty value from --out with none, which takes the next word.
      std::string typed, name, value;
      bool inline_value;
    };
    std::vector<Given> given;
    if (word.size() >= 2 && word[1] != '-') {
      // Takes the letters one by one: -yq gives --yes and --quiet. A letter that wants a value
      // takes the rest of the word and ends the loop, so -ypCOM2 gives --yes and --port with COM2,
      // and the letters of COM2 are not read as flags.
      for (std::size_t k = 1; k < word.size(); ++k) {
        const std::string typed = std::string("-") + word[k];
        const char* name = long_of(word[k]);
        if (name == nullptr) {
          *why = "unknown option: " + typed;
          return cli_status::kUsage;
        }
        const FlagRule* rule = nullptr;
        for (const FlagRule& r : kFlags)
          if (r.name == std::string(name)) rule = &r;
        // The rule is null for -h, which kFlags does not list. When the letter is the last of the
        // word there is no rest to take, and the value comes from the next word in the loop below.
        if (rule != nullptr && rule->value && k + 1 < word.size()) {
          std::string rest = word.substr(k + 1);
          // Lets -p=COM2 mean the same as -pCOM2. One = is dropped, so a value that itself begins
          // with = needs two.
          if (rest[0] == '=') rest.erase(0, 1);
          given.push_back({typed, name, rest, true});
          break;
        }
        given.push_back({typed, name, "", false});
      }
    } else {
      // Splits at the first =, so a value may hold more of them: --out=a=b gives the value a=b.
      const std::size_t eq = word.find('=');
      const std::string name = word.substr(0, eq);
      given.push_back({name, name, eq == std::string::npos ? "" : word.substr(eq + 1),
                       eq != std::string::npos});
    }
    for (Given& g : given) {
      if (g.name == "--help") {
        a->help = true;
        continue;
      }
      const FlagRule* rule = nullptr;
      // This lookup tests the command as well as the name, unlike the one for short flags above,
      // which only has to know whether the letter takes a value.
      for (const FlagRule& r : kFlags)
        if (g.name == r.name && (r.commands & bit(c->command)) != 0) rule = &r;
      if (rule == nullptr) {
        *why = "unknown option: " + g.typed;
        return cli_status::kUsage;
      }
      if (rule->value && !g.inline_value) {
        if (i + 1 < argc) {
          // The next word is taken whatever it begins with, which is what makes --out - work.
          // Moving i here keeps the outer loop from reading the value again as an argument.
          g.value = argv[++i];
        } else {
          *why = g.typed + " needs a value";
          return cli_status::kUsage;
        }
      } else if (!rule->value && g.inline_value) {
        *why = g.typed + " takes no value";
        return cli_status::kUsage;
      }
      if (!apply_flag(g.name, g.value, a, why)) return cli_status::kUsage;
    }
  }
  // Help is answered before the whole is checked, so write --help needs neither --in nor --yes.
  // Words that could not be parsed have already been refused, even when --help stood beside them.
  if (a->help) return 0;
  return check_whole(a, why) ? 0 : cli_status::kUsage;
}

namespace {

// The port of a transfer opened and locked; nullptr with the reason when it cannot be.
platform::SerialLine* open_port(const CliArgs& a, PortChoice* choice, std::string* why) {
  // A port from the command line wins over the setting, and an empty name from either becomes
  // COM1. The choice holds the device to open and the name to show, and the callers use both after
  // the line is open.
  std::string asked = a.has_port ? a.port : platform::setting("ZARNXU_PORT");
  if (asked.empty()) asked = "COM1";
  platform::SerialDeviceList present{};
  platform::list_serial_devices(&present);
  if (!resolve_port(asked, platform::kDeviceRoot, present, choice, why)) return nullptr;
  // A device the program chose itself is named before anything waits on it.
  if (asked == "auto" && !a.quiet) {
    std::string chosen = choice->shown;
    if (choice->shown != choice->device) chosen += " (" + choice->device + ")";
    std::fprintf(stderr, "zarnxu: --port auto: using %s\n", chosen.c_str());
  }
  char reason[400];
  platform::SerialLine* line =
      platform::open_serial_tty(choice->device.c_str(), reason, sizeof reason);
  // The reason buffer is read only when opening failed. A line returned from here belongs to the
  // caller, who has to close it.
  if (line == nullptr) *why = std::string(text(texts::kTextPortFailed)) + ": " + reason;
  return line;
}

// The image a write or verify sends or compares: exit 0, or the image status with why.
int check_image(const std::string& image, std::string* why) {
  PosImageFacts facts{};
  char reason[300];
  if (!examine_pos_image(image.c_str(), &facts, reason, sizeof reason)) {
    // The wording of the reason decides the message: one that begins with the 11 characters
    // "cannot open" is a file that could not be opened, the rest count as a bad header. A change
    // to that wording in examine_pos_image has to be followed here.
    const bool unopened = std::strncmp(reason, "cannot open", 11) == 0;
    *why = std::string(text(unopened ? texts::kTextCannotOpen : texts::kTextBadHeader)) + ": " +
           image + ": " + reason;
    return cli_status::kBadImage;
  }
  // The header gives the size and the file may hold less: with 524288 bytes announced and 500000
  // there, the write or verify is refused before the port is opened. The damage check comes last,
  // on a file known to be whole.
  if (facts.available < facts.size_bytes) {
    *why = std::string(text(texts::kTextShortImage)) + ": " + image + " holds " +
           std::to_string(facts.available) + " of " + std::to_string(facts.size_bytes) + " bytes";
    return cli_status::kBadImage;
  }
  return refuse_damaged_image(image, why);
}

// The order settles flags given together: -q with -v gives the quiet report, although run_transfer
// still switches the frame trace on.
ProgressStyle style_of(const CliArgs& a) {
  if (a.json) return ProgressStyle::kJson;
  if (a.quiet) return ProgressStyle::kQuiet;
  // The frame trace shares standard error: a line redrawn in place would cut into it.
  if (a.verbose) return ProgressStyle::kPlain;
  return platform::stream_is_terminal(2) ? ProgressStyle::kTerminal : ProgressStyle::kPlain;
}

// Adds no line end, unlike to_stdout: what is shown here may be a line redrawn in place. Both
// flush at once, so progress is seen while the transfer runs, even when the output goes into a
// pipe.
void to_stderr(const std::string& s) {
  std::fputs(s.c_str(), stderr);
  std::fflush(stderr);
}

void to_stdout(const std::string& s) {
  std::fputs(s.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

const char* operation_name(CliCommand c) {
  // Whatever is neither read nor write is called verify, so this may be asked about the three
  // transfers alone.
  return c == CliCommand::kRead ? "read" : c == CliCommand::kWrite ? "write" : "verify";
}

// The job log's line of a transfer that went over the line; a log that cannot be written is
// a warning.
void log_cli_job(const CliArgs& a, const ProgressFigures& figures, const CliOutcome& outcome) {
  JobRecord job;
  // Has to come first: the lines below write the command's own figures over what this fills in.
  fill_job_from_state(&job, nullptr);  // the device is named as the port was chosen
  job.time_utc = platform::utc_seconds();
  job.operation = figures.operation;
  job.port = figures.port;
  job.device = figures.device;
  job.bytes = outcome.bytes;
  job.duration_ms = outcome.duration_ms;
  job.naks = outcome.naks;
  job.timeouts = outcome.timeouts;
  job.blocks_in_doubt = outcome.blocks_in_doubt;
  job.outcome = outcome.outcome;
  job.proof = outcome.proof;
  // A transfer that ended before its range was decided (no answer to the query) has none.
  if (outcome.size_kb > 0) {
    job.start = static_cast<uint32_t>(outcome.start);
  } else {
    // The optional is emptied so that the record does not keep a start taken from the program's
    // state, or show 0 as if it were an address.
    job.start.reset();
  }
  job.size_kb = outcome.size_kb;
  job.outcome_text = outcome.message;
  // A read names the file it saved; one that did not finish saved none.
  const bool saved = outcome.outcome == "complete" && a.out != "-";
  job.host_path = a.command == CliCommand::kRead ? (saved ? a.out : "") : a.in;
  // The checksum counts where the transfer came to its end, done or with differences found. After
  // another status it is marked as absent, though the field itself is still copied.
  job.has_crc =
      outcome.exit_status == cli_status::kDone || outcome.exit_status == cli_status::kDiffer;
  job.crc32 = outcome.result.crc32;
  job.verify =
      outcome.proof == "verify" || outcome.proof == "changed-only" ? outcome.result.verify : "";
  job.joined = outcome.result.joined;
  job.differing_blocks = outcome.result.differing_blocks;
  job.first_differing = outcome.result.first_differing;
  std::string why;
  // A failure to log leaves the exit status alone: the transfer has taken place and its result
  // stands.
  if (!log_job(job, &why)) std::fprintf(stderr, "zarnxu: warning: job log: %s\n", why.c_str());
}

int run_transfer(const CliArgs& a) {
  ProgressReport report(style_of(a), to_stderr, to_stdout);
  ProgressFigures figures;
  figures.operation = operation_name(a.command);
  std::string why;
  // Holds why by reference, so the text reported is the one in it at the moment of the call; fill
  // why first, then return refuse(status). The figures are read the same way, so a refusal before
  // the port is open shows neither port nor device.
  const auto refuse = [&](int status, const std::string& outcome = "refused") {
    report.error(figures, why, status, outcome);
    return status;
  };
  // The file is checked before the port is opened, so an output that cannot be used or a damaged
  // image ends the command without a byte to the terminal.
  if (a.command == CliCommand::kRead) {
    if (a.out != "-" && !platform::output_path_usable(a.out, a.force, &why)) {
      why = a.out + ": " + why;
      return refuse(cli_status::kOutput);
    }
  } else if (const int status = check_image(a.in, &why); status != 0) {
    return refuse(status);
  }
  PortChoice choice;
  // Switched on before the port is opened, so the trace is ready for the first frame.
  if (a.verbose) platform::trace_to_standard_error();
  platform::SerialLine* line = open_port(a, &choice, &why);
  if (line == nullptr) return refuse(cli_status::kPort, "failed");
  // The port is reported as the user typed it, for instance auto, and the device as the one that
  // was found. Without --port both show the chosen name.
  figures.port = a.has_port ? a.port : choice.shown;
  figures.device = choice.shown;

  CliOutcome outcome;
  const CliLine port{line, choice.device};
  if (a.command == CliCommand::kRead) {
    // The values are matched to the members by position, so a member put in the middle of
    // CliReadJob or CliWriteJob would shift those after it. Members further down keep their
    // defaults unless they are set by name, as resume is.
    CliReadJob job{port,      figures,       a.out,     a.has_start, a.has_size, a.start,
                   a.size_kb, a.description, a.remarks, a.twice,     a.force};
    job.resume = a.resume;
    outcome = run_cli_read(job, report);
  } else if (a.command == CliCommand::kWrite) {
    CliWriteJob job{port,          figures,          a.in,          !a.no_verify,
                    a.size_choice, a.address_choice, a.any_terminal};
    job.changed = a.changed;
    job.resume = a.resume;
    outcome = run_cli_write(job, report);
  } else {
    outcome = run_cli_verify(CliVerifyJob{port, figures, a.in}, report);
  }
  // Closed before the logging and the error report, on success and failure alike, so the port is
  // not held while files are written.
  line->close();
  // Failed and stopped transfers are logged too, as long as something went over the line. One that
  // ended before that leaves no record.
  if (outcome.transferred) log_cli_job(a, figures, outcome);
  if (outcome.exit_status != 0 && !outcome.message.empty()) {
    why = outcome.message;
    // A failure of the port or the line names the device, as its user may have several.
    const bool line_trouble =
        outcome.exit_status == cli_status::kPort || outcome.exit_status == cli_status::kLine;
    // The name is added only when the message has neither the device path nor the name shown, so
    // it does not stand there twice.
    if (line_trouble && why.find(choice.device) == std::string::npos &&
        why.find(choice.shown) == std::string::npos)
      why += " (" + choice.shown + ")";
    return refuse(outcome.exit_status, outcome.outcome.empty() ? "failed" : outcome.outcome);
  }
  // Reached on success, and also by a status other than 0 that has no message, which goes to the
  // caller without an error report.
  return outcome.exit_status;
}

// The figures of the terminal on --for-port, for `images`: 0, or the exit status with why.
int ask_terminal_figures(const CliArgs& a, TerminalFigures* found, std::string* device,
                         std::string* why) {
  // A copy with --for-port put in place of --port lets open_port resolve the name, auto included,
  // exactly as for a transfer, and leaves the caller's arguments unchanged.
  CliArgs asked = a;
  asked.has_port = true;
  asked.port = a.for_port;
  PortChoice choice;
  platform::SerialLine* line = open_port(asked, &choice, why);
  if (line == nullptr) return cli_status::kPort;
  ProgressReport report(ProgressStyle::kQuiet, to_stderr, to_stdout);
  ProgressFigures figures;
  figures.operation = "query";
  figures.port = a.for_port;
  figures.device = choice.shown;
  const CliOutcome o = run_cli_query(CliLine{line, choice.device}, figures, report, found);
  line->close();
  *device = choice.shown;
  // The device is handed back even when the query fails; after a port that could not be opened it
  // is left untouched. The line is closed in both outcomes of the query.
  if (o.exit_status != 0) *why = o.message;
  return o.exit_status;
}

// A member of a job line for the table: a text as it is (a control character, a NUL
// included, as '?'), a number as written, "-" for null or a member the line lacks.
std::string log_cell(const nlohmann::json& line, const char* member) {
  const auto it = line.find(member);
  if (it == line.end() || it->is_null()) return "-";
  // dump() would put quotation marks round a text, so texts are fetched as they are and dump()
  // serves the numbers.
  std::string cell = it->is_string() ? it->get<std::string>() : it->dump();
  // A line break or an escape sequence in a logged name would break the table or act on the
  // terminal; a tab in a name shows as ?.
  for (char& c : cell)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return cell;
}

// The last lines of the job log: as they are, or as a table.
int show_log(const CliArgs& a) {
  const std::string log_path = platform::job_log_path();
  std::vector<std::string> lines;
  std::string why;
  if (!platform::read_lines(log_path, &lines, &why)) {
    std::fprintf(stderr, "zarnxu: log: %s\n", why.c_str());
    return cli_status::kOutput;
  }
  // With 25 lines and -n 20 the table starts at index 5. The comparison comes first because the
  // sizes are unsigned: with 3 lines, 3 - 20 would wrap round to a huge index.
  const std::size_t from =
      lines.size() > static_cast<std::size_t>(a.log_lines) ? lines.size() - a.log_lines : 0;
  if (a.json) {
    // As they are, whatever bytes they hold.
    for (std::size_t i = from; i < lines.size(); ++i) {
      std::fwrite(lines[i].data(), 1, lines[i].size(), stdout);
      std::fputc('\n', stdout);
    }
    std::fflush(stdout);
    return 0;
  }
  // The columns are as wide as their longest value (a by-id device path is long), at least as
  // wide as they have always been; the file comes last and needs no width.
  constexpr std::size_t kColumns = 7;
  struct Row {
    bool record;  // false: a line that is no job record, shown as a note
    std::array<std::string, kColumns> cells;
  };
  std::vector<Row> rows{{true, {"TIME", "OP", "PORT", "RANGE", "BYTES", "OUTCOME", "FILE"}}};
  for (std::size_t i = from; i < lines.size(); ++i) {
    nlohmann::json m;
    if (!parse_json_object(lines[i], &m)) {
      // The number is the line's place in the whole log, not among those shown. Only the first
      // cell is filled, and a bad line does not stop the ones after it.
      rows.push_back({false, {"(line " + std::to_string(i + 1) + " is not a job record)"}});
      continue;
    }
    const std::string start = log_cell(m, "start"), size_kb = log_cell(m, "size_kb");
    // A start of 60000 and a size of 512 give 60000 512K. A record that lacks just one of them
    // keeps a dash in its place, as in - 512K.
    const std::string range = start == "-" && size_kb == "-" ? "-" : start + " " + size_kb + "K";
    std::string file = log_cell(m, "file");
    if (const std::string verify = log_cell(m, "verify"); verify != "-" && !verify.empty())
      file += " (" + verify + ")";
    rows.push_back({true,
                    {log_cell(m, "time"), log_cell(m, "operation"), log_cell(m, "port"), range,
                     log_cell(m, "bytes"), log_cell(m, "outcome"), file}});
  }
  // The least widths, the last column's 0 being unused. Notes are left out of the measuring, or
  // one of them would stretch the TIME column for the whole table.
  std::array<std::size_t, kColumns> width{20, 6, 10, 12, 8, 8, 0};
  for (const Row& r : rows)
    if (r.record)
      for (std::size_t c = 0; c + 1 < kColumns; ++c)
        width[c] = std::max(width[c], r.cells[c].size());
  for (const Row& r : rows) {
    if (!r.record) {
      std::printf("%s\n", r.cells[0].c_str());
      continue;
    }
    std::string line;
    for (std::size_t c = 0; c < kColumns; ++c) {
      const std::string& cell = r.cells[c];
      // The subtraction cannot go below zero, as each width was raised to its longest cell above.
      // The last column is kept out of it: its width is 0, and 0 minus the length of a file name
      // would wrap round.
      const std::string pad(c + 1 < kColumns ? width[c] - cell.size() : 0, ' ');
      // The byte counts stand to the right, as numbers do.
      line += c == 4 ? pad + cell : cell + pad;
      if (c + 1 < kColumns) line += ' ';
    }
    std::printf("%s\n", line.c_str());
  }
  if (lines.empty() && !a.json) std::printf("(no transfers logged in %s)\n", log_path.c_str());
  std::fflush(stdout);
  return 0;
}

// A tool's answer that did not reach standard output (a full disk, a closed pipe) is no
// answer: the reason goes on standard error and the status says so. The tools set no errno
// after a failed write, so the failure's own reason is still there.
int with_output_checked(int status) {
  // The flush comes first, since output still in the buffer has not failed yet; ferror then finds
  // a failure from an earlier write. The callers set errno to 0 beforehand so that an old error is
  // not reported as the cause, and EIO stands in when none was recorded.
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return status;
  const int why = errno != 0 ? errno : EIO;
  std::fprintf(stderr, "zarnxu: standard output: %s\n", std::strerror(why));
  return cli_status::kOutput;
}

}  // namespace

int run_command_line(int argc, const char* const* argv) {
  // Returns -1, which is no exit status, before anything is set up, so the caller can tell a line
  // that is not a command and treat it otherwise.
  if (!is_cli_command(argc, argv)) return -1;
  // A command run inside another front end (a test's host) keeps that one.
  std::optional<platform::InstalledHost> command_host;
  // The optional is declared outside the test so that an installed host lasts until this function
  // returns, through the transfer and its messages.
  if (platform::current_host() == nullptr) command_host.emplace(platform::make_command_host());
  // The transfers' range checks and messages speak with the full screen's texts; the tools
  // that only look at files and devices need none, as when they were options of their own.
  const CliCommand named = find_command(argv[1])->command;
  // Looks at the command before the line is parsed, because size_flag already takes its refusals
  // from these texts. find_command cannot give nullptr here, as is_cli_command has just found the
  // same word.
  if (named == CliCommand::kRead || named == CliCommand::kWrite || named == CliCommand::kVerify) {
    char why_texts[120];
    if (load_zarn_xfer_text(why_texts, sizeof why_texts) != 0)
      std::fprintf(stderr, "zarnxu: warning: xuzarn.trn cannot be read: messages lack its texts\n");
  }
  CliArgs a;
  std::string why;
  if (parse_cli(argc, argv, &a, &why) != 0) {
    std::fprintf(stderr, "zarnxu: %s: %s\nTry 'zarnxu %s --help'.\n", argv[1], why.c_str(),
                 argv[1]);
    return cli_status::kUsage;
  }
  if (a.help) {
    std::printf("%s\n%s", find_command(argv[1])->help, cli_status::table_text().c_str());
    return 0;
  }
  // The tools on image files read no setting, so a settings file out of form stops them not.
  if (a.command != CliCommand::kInfo && a.command != CliCommand::kCompare) {
    CliSettings settings;
    // Goes in with what the flags gave and comes back with the settled values, which are copied
    // into the arguments below. Without --port the port is looked up later, by open_port.
    FlagSettings flags{a.has_port, a.port, a.twice, a.no_verify, a.description, a.remarks};
    if (settle_command_settings(a.profile, &flags, &settings, &why) != 0) {
      std::fprintf(stderr, "zarnxu: %s: %s\n", argv[1], why.c_str());
      return cli_status::kUsage;
    }
    a.twice = flags.twice;
    a.no_verify = flags.no_verify;
    a.description = flags.description;
    a.remarks = flags.remarks;
    if (a.command == CliCommand::kConfig) {
      print_cli_settings(settings, stdout);
      return 0;
    }
  }
  // Comes after the settings, whose keys include drive-A to drive-Z, and before the commands that
  // work on files.
  platform::dos::init_drives();
  switch (a.command) {
    case CliCommand::kInfo: {
      // Holds pointers into the strings of a.files, so that list must not change until pos_info
      // has returned.
      std::vector<const char*> files;
      for (const std::string& f : a.files) files.push_back(f.c_str());
      errno = 0;
      const int info = pos_info(static_cast<int>(files.size()), files.data(), stdout, stderr);
      return with_output_checked(info == 0 ? cli_status::kDone : cli_status::kBadImage);
    }
    case CliCommand::kCompare: {
      errno = 0;
      // Both indexes exist, as check_whole lets compare through with exactly two files. The
      // results 0 and 1 become the statuses for the same and for different data; another result
      // means an image could not be used.
      const int compared = pos_compare(a.files[0].c_str(), a.files[1].c_str(), stdout, stderr);
      return with_output_checked(compared == 0   ? cli_status::kDone
                                 : compared == 1 ? cli_status::kDiffer
                                                 : cli_status::kBadImage);
    }
    case CliCommand::kPorts:
      errno = 0;
      return with_output_checked(print_port_list() == 0 ? cli_status::kDone : cli_status::kOutput);
    case CliCommand::kLog:
      return show_log(a);
    case CliCommand::kImages: {
      ImagesJob job{a.files, a.json, a.check, {}};
      // Set only with --for-port, so without it no port is opened. The function holds the
      // arguments by reference, which is good as long as run_images calls it before returning.
      if (a.has_for_port)
        job.ask_terminal = [&a](TerminalFigures* f, std::string* device, std::string* reason) {
          return ask_terminal_figures(a, f, device, reason);
        };
      return run_images(job);
    }
    // read, write and verify come here; config has already returned above.
    default:
      return run_transfer(a);
  }
}
