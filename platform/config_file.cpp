#include "platform/config_file.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/command_host.h"

namespace platform {

namespace {

// The largest settings file read: far more than its few keys need.
constexpr std::size_t kMostLines = 10000;
constexpr std::size_t kMostLineBytes = 4096;

std::string trimmed(const std::string& s) {
  const std::size_t from = s.find_first_not_of(" \t");
  if (from == std::string::npos) return "";
  const std::size_t to = s.find_last_not_of(" \t");
  return s.substr(from, to - from + 1);
}

bool printable(const std::string& s) {
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

// A profile's name: letters, digits, '.', '-' and '_'.
bool profile_name_ok(const std::string& s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '_'))
      return false;
  return true;
}

}  // namespace

std::string config_file_path() {
  const std::string base = user_directory("XDG_CONFIG_HOME", ".config");
  return base.empty() ? "" : base + "/zarnxu/config";
}

bool read_config_file(const std::string& path, ConfigFile* out, std::string* why) {
  *out = ConfigFile{};
  out->path = path;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT || errno == ENOTDIR) return true;
    *why = path + ": cannot be read: " + std::strerror(errno);
    return false;
  }
  ConfigFile file;
  file.path = path;
  file.present = true;
  const auto refuse = [&](int line, const std::string& reason) {
    *why = path + " line " + std::to_string(line) + ": " + reason;
    return false;
  };
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    if (static_cast<std::size_t>(line) > kMostLines)
      return refuse(line, "more than " + std::to_string(kMostLines) + " lines");
    if (raw.size() > kMostLineBytes)
      return refuse(line, "longer than " + std::to_string(kMostLineBytes) + " characters");
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const std::string text = trimmed(raw);
    if (text.empty() || text[0] == '#' || text[0] == ';') continue;
    if (!printable(text)) return refuse(line, "a control character");
    if (text[0] == '[') {
      if (text.back() != ']') return refuse(line, "a section ends with ]");
      const std::string inner = trimmed(text.substr(1, text.size() - 2));
      ConfigSection section;
      section.line = line;
      if (inner == "default") {
        section.profile.clear();
      } else if (inner.rfind("profile", 0) == 0 && inner.size() > 7 &&
                 (inner[7] == ' ' || inner[7] == '\t')) {
        section.profile = trimmed(inner.substr(7));
        if (!profile_name_ok(section.profile))
          return refuse(line, "a profile's name is letters, digits, '.', '-' and '_'");
      } else {
        return refuse(line, "[" + inner + "]: the sections are [default] and [profile NAME]");
      }
      for (const ConfigSection& s : file.sections)
        if (s.profile == section.profile)
          return refuse(line, "[" + inner + "] is given twice (first at line " +
                                  std::to_string(s.line) + ")");
      file.sections.push_back(section);
      continue;
    }
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos) return refuse(line, "not a section nor a key = value line");
    if (file.sections.empty()) return refuse(line, "a key before the first section");
    ConfigEntry entry;
    entry.key = trimmed(text.substr(0, eq));
    entry.value = trimmed(text.substr(eq + 1));
    entry.line = line;
    if (entry.key.empty()) return refuse(line, "a value without a key");
    if (entry.value.size() >= 2 && entry.value.front() == '"' && entry.value.back() == '"')
      entry.value = entry.value.substr(1, entry.value.size() - 2);
    ConfigSection& section = file.sections.back();
    for (const ConfigEntry& e : section.entries)
      if (e.key == entry.key)
        return refuse(line, entry.key + " is given twice in its section (first at line " +
                                std::to_string(e.line) + ")");
    section.entries.push_back(entry);
  }
  if (in.bad()) {
    *why = path + ": cannot be read: " + std::strerror(errno);
    return false;
  }
  *out = std::move(file);
  return true;
}

}  // namespace platform
