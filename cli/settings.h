// The settings in force: each from a flag, the environment, the profile chosen in the
// settings file, the file's [default] section, or the program's own default, in that order.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct SettingInForce {
  std::string key;    // as the file names it: port, twice, drive-A, ...
  std::string value;  // as the program takes it: "on" or "off" for a yes-or-no setting
  std::string from;   // where it came from, in words
};

struct CliSettings {
  std::string file;  // the settings file's path ("" when none can be named)
  bool file_present = false;
  std::string profile;                 // the profile chosen, "" for none
  std::string profile_from;            // "--profile" or "ZARNXU_PROFILE"
  std::vector<SettingInForce> values;  // every setting, in a fixed order; drives only when set

  // The setting `key`: its value, "" when it has none.
  std::string value(const std::string& key) const;
  bool on(const std::string& key) const { return value(key) == "on"; }
};

// Reads the settings file and picks the profile (`profile_flag`, else ZARNXU_PROFILE, else
// none). Every key and value of every section is checked before anything is taken, so a file
// out of form is refused whole: 2 with "FILE line N: reason" in `why`, as is a profile that
// the file does not have. 0 with `out` filled.
int load_cli_settings(const std::string& profile_flag, CliSettings* out, std::string* why);

// The settings the environment gives (port, com1, com2, drive-X, joblog, trace, verify-read)
// that it leaves unset are set in it from the file, so every reader of the environment sees
// them. Nothing else of the environment changes.
void put_settings_in_environment(const CliSettings& settings);

// What a command's flags gave of the settings the file gives too.
struct FlagSettings {
  bool has_port = false;
  std::string port;
  bool twice = false, no_verify = false;  // only ever turned on by a flag
  std::string description, remarks;       // "" when no flag gave them
};

// The settings of a command: loaded with `profile` (its --profile, "" for none), put in the
// environment, and what only a flag gives otherwise (twice, description, remarks, no-verify)
// filled into `flags` where no flag gave it. 0, or 2 with the reason.
int settle_command_settings(const std::string& profile, FlagSettings* flags, CliSettings* settings,
                            std::string* why);

// `zarnxu config`: the file, the profile, then each setting, its value and where it came from.
void print_cli_settings(const CliSettings& settings, std::FILE* out);

// Takes a leading `--profile NAME` (or `--profile=NAME`) off `args` into `profile`. -1 when
// the program goes on, else the exit status (the reason printed).
int take_leading_profile(std::vector<char*>* args, std::string* profile);

// The settings file for the full screen and the shell tools: loaded with `profile` (else
// ZARNXU_PROFILE) and put in the environment. -1 when the program goes on, else the exit
// status (the reason printed).
int load_program_settings(const std::string& profile);
