#include "cli/settings.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cli/exit_status.h"
#include "image/image_file.h"
#include "platform/command_host.h"
#include "platform/config_file.h"

namespace {

enum class Kind {
  kOnOff,     // true/false, yes/no, on/off, 1/0
  kText,      // any printable text, not empty
  kHeader32,  // the header's description
  kHeader64,  // the header's remarks
};

// The keys of the file, as the long options and the environment name them. `env` is the
// environment variable that gives the same setting, where there is one.
struct KeyRule {
  const char* key;
  Kind kind;
  const char* env;
  const char* builtin;
};

const KeyRule kKeys[] = {
    {"port", Kind::kText, "ZARNXU_PORT", "COM1"},
    {"twice", Kind::kOnOff, nullptr, "off"},
    {"description", Kind::kHeader32, nullptr, ""},
    {"remarks", Kind::kHeader64, nullptr, ""},
    {"no-verify", Kind::kOnOff, nullptr, "off"},
    {"verify-read", Kind::kOnOff, "ZARNXU_VERIFY_READ", "off"},
    {"com1", Kind::kText, "ZARNXU_COM1", "/dev/ttyS0"},
    {"com2", Kind::kText, "ZARNXU_COM2", "/dev/ttyS1"},
    {"joblog", Kind::kOnOff, "ZARNXU_JOBLOG", "on"},
    {"trace", Kind::kText, "ZARNXU_TRACE", ""},
};

// drive-A to drive-Z (either case of the letter) map a DOS drive, as ZARNXU_DRIVE_<letter>.
bool drive_key(const std::string& key, char* letter) {
  if (key.size() != 7 || key.compare(0, 6, "drive-") != 0) return false;
  const char c = key[6];
  if (c >= 'a' && c <= 'z')
    *letter = static_cast<char>(c - 'a' + 'A');
  else if (c >= 'A' && c <= 'Z')
    *letter = c;
  else
    return false;
  return true;
}

const KeyRule* find_key(const std::string& key) {
  for (const KeyRule& k : kKeys)
    if (key == k.key) return &k;
  return nullptr;
}

// A yes-or-no word as "on" or "off"; "" when it is none.
std::string on_off(const std::string& v) {
  for (const char* w : {"on", "yes", "true", "1"})
    if (strcasecmp(v.c_str(), w) == 0) return "on";
  for (const char* w : {"off", "no", "false", "0"})
    if (strcasecmp(v.c_str(), w) == 0) return "off";
  return "";
}

// The value as the program takes it; false with the reason.
bool check_value(Kind kind, const std::string& raw, std::string* value, std::string* why) {
  switch (kind) {
    case Kind::kOnOff:
      *value = on_off(raw);
      if (value->empty()) *why = "'" + raw + "' is not on or off (yes/no, true/false, 1/0)";
      return !value->empty();
    case Kind::kText:
      if (raw.empty()) *why = "an empty value (leave the key out instead)";
      *value = raw;
      return !raw.empty();
    case Kind::kHeader32:
    case Kind::kHeader64: {
      const std::size_t most = kind == Kind::kHeader32 ? kPosDescriptionLen : kPosRemarksLen;
      if (raw.size() > most) *why = "at most " + std::to_string(most) + " characters";
      *value = raw;
      return raw.size() <= most;
    }
  }
  return false;
}

// An environment setting as the program's readers take it, in the file's terms.
std::string environment_value(Kind kind, const char* env) {
  const std::string v = platform::setting(env);
  if (v.empty()) return "";
  if (kind != Kind::kOnOff) return v;
  // ZARNXU_VERIFY_READ is on only as 1, ZARNXU_JOBLOG off only as off.
  if (std::strcmp(env, "ZARNXU_JOBLOG") == 0) return v == "off" ? "off" : "on";
  return v == "1" ? "on" : "off";
}

// The value to put in the environment for a setting the file gives.
std::string for_environment(Kind kind, const char* env, const std::string& value) {
  if (kind != Kind::kOnOff) return value;
  if (std::strcmp(env, "ZARNXU_JOBLOG") == 0) return value;  // on or off
  return value == "on" ? "1" : "0";
}

std::string drive_env(char letter) {
  return std::string("ZARNXU_DRIVE_") + letter;
}

// Where a value of the file came from: its section and line.
std::string from_file(const platform::ConfigSection& s, const platform::ConfigEntry& e) {
  return (s.profile.empty() ? std::string("[default]") : "[profile " + s.profile + "]") + " line " +
         std::to_string(e.line);
}

}  // namespace

std::string CliSettings::value(const std::string& key) const {
  for (const SettingInForce& s : values)
    if (s.key == key) return s.value;
  return "";
}

int load_cli_settings(const std::string& profile_flag, CliSettings* out, std::string* why) {
  *out = CliSettings{};
  out->file = platform::config_file_path();
  platform::ConfigFile file;
  if (!out->file.empty() && !platform::read_config_file(out->file, &file, why))
    return cli_status::kUsage;
  out->file_present = file.present;
  // Every key of every section is checked first: a file is taken whole or not at all.
  struct Taken {
    std::string key, value, from;
    const KeyRule* rule;  // null for a drive
    char letter;
  };
  std::vector<Taken> from_default, from_profile;
  if (!profile_flag.empty()) {
    out->profile = profile_flag;
    out->profile_from = "--profile";
  } else if (const std::string env = platform::setting("ZARNXU_PROFILE"); !env.empty()) {
    out->profile = env;
    out->profile_from = "ZARNXU_PROFILE";
  }
  bool profile_found = false;
  for (const platform::ConfigSection& s : file.sections) {
    const bool in_force = s.profile.empty() || s.profile == out->profile;
    if (!s.profile.empty() && s.profile == out->profile) profile_found = true;
    std::vector<char> drives;
    for (const platform::ConfigEntry& e : s.entries) {
      const auto refuse = [&](const std::string& reason) {
        *why = file.path + " line " + std::to_string(e.line) + ": " + e.key + ": " + reason;
        return cli_status::kUsage;
      };
      Taken t{};
      t.from = from_file(s, e);
      char letter = 0;
      if (drive_key(e.key, &letter)) {
        for (const char d : drives)
          if (d == letter) return refuse("the drive is given twice in its section");
        drives.push_back(letter);
        if (!check_value(Kind::kText, e.value, &t.value, why)) return refuse(*why);
        t.key = std::string("drive-") + letter;
        t.letter = letter;
      } else if (const KeyRule* rule = find_key(e.key); rule != nullptr) {
        if (!check_value(rule->kind, e.value, &t.value, why)) return refuse(*why);
        t.key = rule->key;
        t.rule = rule;
      } else {
        return refuse(
            "no such setting (port, twice, description, remarks, no-verify, verify-read, com1, "
            "com2, joblog, trace, drive-A to drive-Z)");
      }
      if (in_force) (s.profile.empty() ? from_default : from_profile).push_back(t);
    }
  }
  if (!out->profile.empty() && !profile_found) {
    *why = "no profile '" + out->profile + "' in " +
           (file.present
                ? file.path
                : (out->file.empty() ? "a settings file" : out->file) + " (there is no such file)");
    return cli_status::kUsage;
  }
  const auto file_value = [&](const std::string& key) -> const Taken* {
    for (const Taken& t : from_profile)
      if (t.key == key) return &t;
    for (const Taken& t : from_default)
      if (t.key == key) return &t;
    return nullptr;
  };
  for (const KeyRule& k : kKeys) {
    SettingInForce s{k.key, k.builtin, "built-in"};
    if (const std::string env = k.env != nullptr ? environment_value(k.kind, k.env) : "";
        !env.empty()) {
      s.value = env;
      s.from = std::string("environment ") + k.env;
    } else if (const Taken* t = file_value(k.key); t != nullptr) {
      s.value = t->value;
      s.from = t->from;
    }
    out->values.push_back(s);
  }
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string key = std::string("drive-") + letter;
    // The environment's name in either case, as the drives read it.
    std::string env = platform::setting(drive_env(letter).c_str());
    if (env.empty())
      env = platform::setting(drive_env(static_cast<char>(letter - 'A' + 'a')).c_str());
    if (!env.empty()) {
      out->values.push_back({key, env, "environment " + drive_env(letter)});
    } else if (const Taken* t = file_value(key); t != nullptr) {
      out->values.push_back({key, t->value, t->from});
    }
  }
  return 0;
}

void put_settings_in_environment(const CliSettings& settings) {
  for (const SettingInForce& s : settings.values) {
    if (s.from.empty() || s.from[0] != '[') continue;  // only what the file gave
    char letter = 0;
    if (drive_key(s.key, &letter)) {
      setenv(drive_env(letter).c_str(), s.value.c_str(), 1);
      continue;
    }
    const KeyRule* rule = find_key(s.key);
    if (rule == nullptr || rule->env == nullptr) continue;
    setenv(rule->env, for_environment(rule->kind, rule->env, s.value).c_str(), 1);
  }
}

int settle_command_settings(const std::string& profile, FlagSettings* a, CliSettings* settings,
                            std::string* why) {
  if (const int status = load_cli_settings(profile, settings, why); status != 0) return status;
  put_settings_in_environment(*settings);
  // A flag comes first: where one was given, it is the setting in force.
  const auto by_flag = [settings](const char* key, const std::string& value) {
    for (SettingInForce& s : settings->values)
      if (s.key == key) {
        s.value = value;
        s.from = "flag --" + s.key;
      }
  };
  if (a->has_port) by_flag("port", a->port);
  if (a->twice)
    by_flag("twice", "on");
  else
    a->twice = settings->on("twice");
  if (a->no_verify)
    by_flag("no-verify", "on");
  else
    a->no_verify = settings->on("no-verify");
  if (!a->description.empty())
    by_flag("description", a->description);
  else
    a->description = settings->value("description");
  if (!a->remarks.empty())
    by_flag("remarks", a->remarks);
  else
    a->remarks = settings->value("remarks");
  return 0;
}

void print_cli_settings(const CliSettings& settings, std::FILE* out) {
  if (settings.file.empty())
    std::fprintf(out, "file         (none: no home directory)\n");
  else
    std::fprintf(out, "file         %s%s\n", settings.file.c_str(),
                 settings.file_present ? "" : " (not present)");
  if (settings.profile.empty())
    std::fprintf(out, "profile      (none: [default] only)\n");
  else
    std::fprintf(out, "profile      %s (%s)\n", settings.profile.c_str(),
                 settings.profile_from.c_str());
  std::fprintf(out, "\n");
  std::size_t width = 0;
  for (const SettingInForce& s : settings.values)
    width = std::max(width, s.value.empty() ? std::size_t{1} : s.value.size());
  for (const SettingInForce& s : settings.values) {
    const std::string shown = s.value.empty() ? "-" : s.value;
    std::fprintf(out, "%-12s %-*s  %s\n", s.key.c_str(), static_cast<int>(width), shown.c_str(),
                 s.from.c_str());
  }
  std::fflush(out);
}

int take_leading_profile(std::vector<char*>* args, std::string* profile) {
  profile->clear();
  if (args->size() < 2) return -1;
  const std::string first = (*args)[1];
  if (first == "--profile" && args->size() >= 3) {
    *profile = (*args)[2];
    args->erase(args->begin() + 1, args->begin() + 3);
  } else if (first.rfind("--profile=", 0) == 0) {
    *profile = first.substr(10);
    args->erase(args->begin() + 1);
  } else if (first != "--profile") {
    return -1;
  }
  if (profile->empty()) {
    std::fprintf(stderr, "zarnxu: --profile needs a name\n");
    return cli_status::kUsage;
  }
  return -1;
}

int load_program_settings(const std::string& profile) {
  CliSettings settings;
  std::string why;
  if (load_cli_settings(profile, &settings, &why) != 0) {
    std::fprintf(stderr, "zarnxu: %s\n", why.c_str());
    return cli_status::kUsage;
  }
  put_settings_in_environment(settings);
  return -1;
}
