// The settings file: two profiles and a [default] section, each value's precedence against a
// flag and the environment, and files out of form refused whole with their line.
#include "cli/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "support/labelled_texts.h"
#include "support/scratch.h"

namespace {

using testing_support::LabelledTexts;
using testing_support::ScratchDir;

// The environment settings a test may set, put back as they were when it ends.
const char* const kEnvironment[] = {"XDG_CONFIG_HOME", "ZARNXU_PROFILE", "ZARNXU_PORT",
                                    "ZARNXU_COM1",     "ZARNXU_JOBLOG",  "ZARNXU_VERIFY_READ",
                                    "ZARNXU_DRIVE_A",  "ZARNXU_DRIVE_B", "ZARNXU_TRACE"};

// A test writes a file with write_config, runs settle, then checks the parsed arguments, the
// CliSettings and the process environment. Settling puts values from the file into the
// environment, so the fixture starts from cleared names and restores them at the end.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kEnvironment) {
      const char* v = getenv(name);
      // The value is copied because a later setenv or unsetenv may invalidate the pointer from
      // getenv. Nullopt keeps a name that was not set apart from one set to an empty string.
      saved_.emplace_back(name, v != nullptr ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
    // This has to follow the loop, which clears XDG_CONFIG_HOME with the rest; set earlier, it
    // would be lost and the scratch directory would not be the one read.
    setenv("XDG_CONFIG_HOME", scratch_.path.c_str(), 1);
    std::filesystem::create_directories(scratch_.path + "/zarnxu");
    texts_.install();
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  void write_config(const std::string& text) {
    // The unnamed stream closes at the end of the statement, so the text is written out before
    // settle reads it. Opening truncates, which lets one test write several files in turn.
    std::ofstream(scratch_.path + "/zarnxu/config", std::ios::binary) << text;
  }
  // The command line `words` (after zarnxu) parsed and its settings settled.
  int settle(std::vector<const char*> words, CliArgs* a, CliSettings* s, std::string* why) {
    words.insert(words.begin(), "zarnxu");
    // A refused command line gives -1, apart from the 2 the tests expect for a refused file, so a
    // slip in a test's words cannot pass as the refusal it is after.
    if (parse_cli(static_cast<int>(words.size()), words.data(), a, why) != 0) return -1;
    FlagSettings flags{a->has_port, a->port, a->twice, a->no_verify, a->description, a->remarks};
    const int status = settle_command_settings(a->profile, &flags, s, why);
    // Settling may fill these three from the file: with shop1, twice = yes makes a->twice true
    // though no --twice was given. The port is not copied back; tests read it through find or
    // getenv.
    a->twice = flags.twice;
    a->no_verify = flags.no_verify;
    a->description = flags.description;
    return status;
  }
  // The reference points into `s`, or for an unknown key at a static blank entry that outlives the
  // call. A missing setting therefore shows as a failed comparison, not a crash.
  static const SettingInForce& find(const CliSettings& s, const std::string& key) {
    for (const SettingInForce& v : s.values)
      if (v.key == key) return v;
    static const SettingInForce none{};
    return none;
  }

  ScratchDir scratch_;
  LabelledTexts texts_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Tests quote line numbers from this text, and comments and blank lines count: the # line is 1,
// [default] is 2 and its port 3, while bench's port is 14. A line added or removed shifts the
// expected origins below it.
const char* const kTwoProfiles =
    "# the shop's terminals\n"
    "[default]\n"
    "port = COM2\n"
    "description = \"  BACKUP  \"\n"
    "drive-a = /media/usb\n"
    "\n"
    "[profile shop1]\n"
    "port = /dev/ttyUSB0\n"
    "twice = yes\n"
    "joblog = off\n"
    "\n"
    "[profile bench]\n"
    "  ; the simulated terminal\n"
    "port = auto\n"
    "no-verify = true\n"
    "verify-read = on\n"
    "com1 = /tmp/zarn-line\n";

// The order shown is flag, environment, chosen profile, [default]. In the last case the port has
// four candidates, COM1 by flag, /dev/ttyS4 by environment, auto in bench and COM2 in [default],
// and COM1 wins. Profiles replace key by key: shop1 gives no description, so the one from
// [default] holds.
TEST_F(Settings, ProfileOverDefaultSectionUnderEnvironmentAndFlags) {
  write_config(kTwoProfiles);
  struct Case {
    const char* name;
    std::vector<const char*> words;
    const char* profile_env;  // ZARNXU_PROFILE, or null
    const char* port_env;     // ZARNXU_PORT, or null
    // port, where from; twice, no-verify, joblog as the program takes them
    const char* port;
    const char* port_from;
    bool twice, no_verify;
    const char* joblog;
    const char* description;
  } cases[] = {
      {"default section",
       {"read", "-o", "a.pos"},
       nullptr,
       nullptr,
       "COM2",
       "[default] line 3",
       false,
       false,
       "on",
       "  BACKUP  "},
      {"profile by flag",
       {"read", "-o", "a.pos", "--profile", "shop1"},
       nullptr,
       nullptr,
       "/dev/ttyUSB0",
       "[profile shop1] line 8",
       true,
       false,
       "off",
       "  BACKUP  "},
      {"profile by environment",
       {"write", "-i", "a.pos", "-y"},
       "bench",
       nullptr,
       "auto",
       "[profile bench] line 14",
       false,
       true,
       "on",
       "  BACKUP  "},
      {"the flag's profile over the environment's",
       {"write", "-i", "a.pos", "-y", "--profile=shop1"},
       "bench",
       nullptr,
       "/dev/ttyUSB0",
       "[profile shop1] line 8",
       true,
       false,
       "off",
       "  BACKUP  "},
      {"environment over profile",
       {"read", "-o", "a.pos", "--profile", "shop1"},
       nullptr,
       "/dev/ttyS4",
       "/dev/ttyS4",
       "environment ZARNXU_PORT",
       true,
       false,
       "off",
       "  BACKUP  "},
      {"flags over all",
       {"read", "-o", "a.pos", "-p", "COM1", "--description", "MINE", "--twice", "--profile",
        "bench"},
       nullptr,
       "/dev/ttyS4",
       "COM1",
       "flag --port",
       true,
       true,
       "on",
       "MINE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Settling the previous case may have left file values in these names. A ZARNXU_PORT kept from
    // shop1 would count as the environment's and outrank the next case's profile. XDG_CONFIG_HOME
    // stays, as it leads to the scratch file.
    for (const char* name : kEnvironment)
      if (std::string(name) != "XDG_CONFIG_HOME") unsetenv(name);
    if (c.profile_env != nullptr) setenv("ZARNXU_PROFILE", c.profile_env, 1);
    if (c.port_env != nullptr) setenv("ZARNXU_PORT", c.port_env, 1);
    CliArgs a;
    CliSettings s;
    std::string why;
    ASSERT_EQ(settle(c.words, &a, &s, &why), 0) << why;
    EXPECT_EQ(find(s, "port").value, c.port);
    EXPECT_EQ(find(s, "port").from, c.port_from);
    EXPECT_EQ(a.twice, c.twice);
    EXPECT_EQ(a.no_verify, c.no_verify);
    EXPECT_EQ(a.description, c.description);
    // What the environment gives is read from it: the file fills what it left unset.
    const char* port = getenv("ZARNXU_PORT");
    // With --port the variable need not match: in the last case it holds /dev/ttyS4 while COM1 is
    // in force.
    if (!a.has_port) {
      EXPECT_STREQ(port != nullptr ? port : "", c.port);
    }
    EXPECT_EQ(find(s, "joblog").value, c.joblog);
    const char* joblog = getenv("ZARNXU_JOBLOG");
    EXPECT_STREQ(joblog != nullptr ? joblog : "on", c.joblog);
    EXPECT_STREQ(getenv("ZARNXU_DRIVE_A"), "/media/usb");
  }
}

TEST_F(Settings, ConfigCommandSaysWhereEachSettingCameFrom) {
  write_config(kTwoProfiles);
  // The file's verify-read = on for bench gives the same value, so the printed origin is what
  // shows that the environment won.
  setenv("ZARNXU_VERIFY_READ", "1", 1);
  const char* words[] = {"zarnxu", "config", "--profile", "bench"};
  testing::internal::CaptureStdout();
  EXPECT_EQ(run_command_line(4, words), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  for (const std::string line :
       {"profile      bench (--profile)", "port         auto            [profile bench] line 14",
        "no-verify    on              [profile bench] line 15",
        "verify-read  on              environment ZARNXU_VERIFY_READ",
        "com1         /tmp/zarn-line  [profile bench] line 17",
        "com2         /dev/ttyS1      built-in", "drive-A      /media/usb      [default] line 5"})
    EXPECT_NE(out.find(line + "\n"), std::string::npos) << line << " in\n" << out;
}

// No case in the table selects a profile, yet faults inside [profile x] are refused as well, so
// the file is checked beyond the sections in use.
TEST_F(Settings, AFileOutOfFormIsRefusedWholeWithItsLine) {
  struct Case {
    const char* text;
    const char* said;
  } cases[] = {
      {"port = COM2\n", "line 1: a key before the first section"},
      {"[default]\nport = COM2\n[profil shop]\n", "line 3: [profil shop]: the sections are"},
      {"[default]\nport COM2\n", "line 2: not a section nor a key = value line"},
      {"[default]\nport = COM2\n\n[default]\n",
       "line 4: [default] is given twice (first at line 1)"},
      {"[default]\nport = COM2\nport = COM1\n", "line 3: port is given twice in its section"},
      {"[default]\nport = COM2\n[profile x]\nprot = COM1\n", "line 4: prot: no such setting"},
      {"[default]\nport = COM2\ntwice = maybe\n", "line 3: twice: 'maybe' is not on or off"},
      {"[default]\ndrive-A = /a\ndrive-a = /b\n", "line 3: drive-a: the drive is given twice"},
      {"[default]\nport = COM2\n[profile x]\ndescription = 123456789012345678901234567890123\n",
       "line 4: description: at most 32 characters"},
      {"[default]\nport =\n", "line 2: port: an empty value"},
      {"[profile a b]\n", "line 1: a profile's name is letters"},
      {"[default\n", "line 1: a section ends with ]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write_config(c.text);
    unsetenv("ZARNXU_PORT");
    CliArgs a;
    CliSettings s;
    std::string why;
    EXPECT_EQ(settle({"read", "-o", "a.pos"}, &a, &s, &why), 2);
    // rfind with position 0 can match only at the start, so this asks that the message open with
    // the file's path.
    EXPECT_EQ(why.rfind(scratch_.path + "/zarnxu/config ", 0), 0u) << why;
    EXPECT_NE(why.find(c.said), std::string::npos) << why;
    // Nothing of it was taken, not even the lines before the fault.
    EXPECT_EQ(getenv("ZARNXU_PORT"), nullptr);
  }
  // A profile the file does not have is refused too, and no file at all is no settings.
  write_config(kTwoProfiles);
  CliArgs a;
  CliSettings s;
  std::string why;
  EXPECT_EQ(settle({"read", "-o", "a.pos", "--profile", "shop2"}, &a, &s, &why), 2);
  EXPECT_NE(why.find("no profile 'shop2' in " + scratch_.path + "/zarnxu/config"),
            std::string::npos)
      << why;
  std::filesystem::remove(scratch_.path + "/zarnxu/config");
  CliArgs plain;
  EXPECT_EQ(settle({"read", "-o", "a.pos"}, &plain, &s, &why), 0) << why;
  // Had the refused file left its port in ZARNXU_PORT, the origin here would name the environment.
  EXPECT_EQ(find(s, "port").from, "built-in");
}

}  // namespace
