// The settings file: INI form, a [default] section and [profile NAME] sections of
// `key = value` lines. This reads the file and checks its form; which keys exist and what
// their values mean is the command layer's.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct ConfigEntry {
  std::string key, value;
  int line = 0;
};

struct ConfigSection {
  std::string profile;  // "" for [default]
  int line = 0;
  std::vector<ConfigEntry> entries;
};

struct ConfigFile {
  std::string path;
  bool present = false;  // false: there is no file, and nothing is set by one
  std::vector<ConfigSection> sections;
};

// $XDG_CONFIG_HOME/zarnxu/config (an absolute XDG_CONFIG_HOME), else ~/.config/zarnxu/config;
// "" when neither the setting nor a home directory is known.
std::string config_file_path();

// Reads `path` whole. A missing file is no settings. Blank lines and lines that begin with
// '#' or ';' are skipped; a value may stand in double quotes to keep blanks at its ends.
// False with "PATH line N: reason" in `why` for any line out of form, a section or a key
// given twice, or a file that cannot be read; `out` is then left empty.
bool read_config_file(const std::string& path, ConfigFile* out, std::string* why);

}  // namespace platform
