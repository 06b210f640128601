/*
 * Encodes a stopped transfer as text lines, raw data and a closing check line, decodes that form
 * strictly, and stores it as a state file. save_journal encodes and writes under a name made from
 * kind and device; load_journal derives the same name, reads the file and decodes it. The check
 * covers every byte before it and is tested before a field is parsed. The encoder and decoder
 * share the keys, the number of lines and the length of the check line, so they have to change
 * together.
 */
#include "image/journal.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/data_crc.h"
#include "platform/state_file.h"
#include "state/exchange_modes.h"
#include "state/figure_texts.h"
#include "state/program_state.h"

namespace {

uint32_t crc32_of(const uint8_t* data, std::size_t n) {
  return crc32_update(0, data, n);
}

// decode_journal compares this byte for byte and refuses a file that begins otherwise; the array's
// terminating zero is left out there.
constexpr char kMagic[] = "zarnxu journal 1\n";
// "check 1a2b3c4d\n": the CRC-32 of every byte before it.
constexpr std::size_t kCheckLineBytes = 15;
constexpr int32_t kMaxRangeBytes = 2048 * 1024;
constexpr int32_t kAddressLimit = 0x100000;

// A value as one line: a backslash and a line end escaped.
std::string escaped(const std::string& s) {
  std::string out;
  // A line end closes a value in the file, so a raw one in a path would split it in two. The
  // backslash is doubled so that unescaped can tell a real one from an escape.
  for (const char c : s) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// The inverse of escaped. Fails on a backslash at the very end or before a character other than a
// backslash or n; out then holds the part read so far.
bool unescaped(const std::string& s, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      *out += s[i];
      continue;
    }
    if (++i == s.size()) return false;
    if (s[i] == '\\')
      *out += '\\';
    else if (s[i] == 'n')
      *out += '\n';
    else
      return false;
  }
  return true;
}

// The value must already be free of line ends; free text goes through escaped first.
void line(std::string& out, const char* key, const std::string& value) {
  out += key;
  out += ' ';
  out += value;
  out += '\n';
}

void number_line(std::string& out, const char* key, int64_t value) {
  line(out, key, std::to_string(value));
}

// A whole decimal number from min to max.
bool number_of(const std::string& s, int64_t min, int64_t max, int64_t* out) {
  // Twelve digits at most, so strtoll cannot overflow. Allowing digits only also refuses the signs
  // and leading spaces that strtoll would accept. On failure out is left untouched.
  if (s.empty() || s.size() > 12 || s.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const int64_t v = std::strtoll(s.c_str(), nullptr, 10);
  if (v < min || v > max) return false;
  *out = v;
  return true;
}

}  // namespace

// Writes the key lines first, then the data, then the check over both.
std::vector<uint8_t> encode_journal(const Journal& j) {
  std::string text = kMagic;
  line(text, "kind", j.kind == JournalKind::kWrite ? "write" : "read");
  line(text, "device", escaped(j.device));
  line(text, "image", escaped(j.image_path));
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08" PRIx32, j.image_crc32);
  line(text, "image_crc32", crc);
  number_line(text, "start", j.start);
  number_line(text, "size", j.size);
  number_line(text, "ram_kb", j.figures.ram_kb);
  number_line(text, "database_start", j.figures.db_start);
  // The database's size is negative where the RAM ends below its start.
  number_line(text, "database_kb", j.figures.db_kb);
  number_line(text, "has_version", j.figures.has_version ? 1 : 0);
  number_line(text, "version", j.figures.version);
  number_line(text, "tovik", j.figures.tovik ? 1 : 0);
  number_line(text, "paged", j.figures.paged ? 1 : 0);
  number_line(text, "done", j.done_bytes);
  // Has to be the last key line: the decoder stops reading lines here and takes what follows as
  // raw bytes, which may themselves contain line ends.
  number_line(text, "data", static_cast<int64_t>(j.data.size()));
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.insert(bytes.end(), j.data.begin(), j.data.end());
  std::snprintf(crc, sizeof crc, "%08" PRIx32, crc32_of(bytes.data(), bytes.size()));
  // Six characters, eight hex digits and a line end make the 15 bytes of kCheckLineBytes.
  const std::string check = std::string("check ") + crc + "\n";
  bytes.insert(bytes.end(), check.begin(), check.end());
  return bytes;
}

// The target is reset first and filled while parsing, so after a false result it may hold some of
// the fields and must not be used.
bool decode_journal(std::span<const uint8_t> bytes, Journal* j, std::string* why) {
  *j = Journal{};
  const std::size_t magic = sizeof kMagic - 1;
  // The length test also keeps the subtraction for body from wrapping below zero and leaves the
  // magic wholly in front of the check line.
  if (bytes.size() < magic + kCheckLineBytes || std::memcmp(bytes.data(), kMagic, magic) != 0) {
    *why = "not a journal of this program";
    return false;
  }
  const std::size_t body = bytes.size() - kCheckLineBytes;
  char want[kCheckLineBytes + 1];
  // The expected check line is built as text and compared whole, so its wording and line end must
  // match as well as the digits.
  std::snprintf(want, sizeof want, "check %08" PRIx32 "\n", crc32_of(bytes.data(), body));
  if (std::memcmp(bytes.data() + body, want, kCheckLineBytes) != 0) {
    *why = "its check value does not hold: damaged";
    return false;
  }
  // Key and value lines up to "data N", then N bytes, then the check.
  std::size_t at = magic;
  // Stays -1 until the data line has been read, which is what ends the loop; a length of 0 ends it
  // too.
  int64_t data_bytes = -1;
  int seen = 0;
  while (data_bytes < 0) {
    // The search stops at body, so a line cannot run into the check, and at never passes body.
    const void* nl = std::memchr(bytes.data() + at, '\n', body - at);
    if (nl == nullptr) {
      *why = "a line without its end";
      return false;
    }
    const std::size_t end =
        static_cast<std::size_t>(static_cast<const uint8_t*>(nl) - bytes.data());
    const std::string l(reinterpret_cast<const char*>(bytes.data() + at), end - at);
    at = end + 1;
    const std::size_t space = l.find(' ');
    const std::string key = l.substr(0, space);
    // Without a space the whole line is the key and the value is empty; the numeric fields then
    // fail in number_of.
    const std::string value = space == std::string::npos ? "" : l.substr(space + 1);
    int64_t n = 0;
    bool ok = true;
    ++seen;
    if (key == "kind") {
      ok = value == "write" || value == "read";
      j->kind = value == "write" ? JournalKind::kWrite : JournalKind::kRead;
    } else if (key == "device") {
      ok = unescaped(value, &j->device) && !j->device.empty();
    } else if (key == "image") {
      ok = unescaped(value, &j->image_path);
    } else if (key == "image_crc32") {
      // Exactly the form the encoder writes: eight lower-case digits, leading zeros kept.
      ok = value.size() == 8 && value.find_first_not_of("0123456789abcdef") == std::string::npos;
      j->image_crc32 = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 16));
    } else if (key == "start") {
      ok = number_of(value, 0, kAddressLimit - 1, &n);
      j->start = static_cast<int32_t>(n);
    } else if (key == "size") {
      ok = number_of(value, 1, kMaxRangeBytes, &n);
      j->size = static_cast<int32_t>(n);
    } else if (key == "ram_kb") {
      ok = number_of(value, 0, 65535, &n);
      j->figures.ram_kb = static_cast<int32_t>(n);
    } else if (key == "database_start") {
      ok = number_of(value, 0, 0x10FFEF, &n);
      j->figures.db_start = static_cast<int32_t>(n);
    } else if (key == "database_kb") {
      // number_of takes no sign, so it is split off and put back: "-64" is checked as 64 and
      // stored as -64.
      const bool negative = !value.empty() && value[0] == '-';
      ok = number_of(negative ? value.substr(1) : value, 0, 65535, &n);
      if (negative) n = -n;
      j->figures.db_kb = static_cast<int32_t>(n);
    } else if (key == "version") {
      ok = number_of(value, 0, 9999, &n);
      j->figures.version = static_cast<int32_t>(n);
    } else if (key == "tovik" || key == "paged" || key == "has_version") {
      // The three flags share one check; the conditional below selects the field that receives the
      // result.
      ok = number_of(value, 0, 1, &n);
      (key == "tovik"   ? j->figures.tovik
       : key == "paged" ? j->figures.paged
                        : j->figures.has_version) = n == 1;
    } else if (key == "done") {
      ok = number_of(value, 0, kMaxRangeBytes, &n);
      j->done_bytes = static_cast<int32_t>(n);
    } else if (key == "data") {
      ok = number_of(value, 0, kMaxRangeBytes, &data_bytes);
    } else {
      // An unknown key is an error, not skipped, so a file with additional fields is refused.
      ok = false;
    }
    if (!ok) {
      *why = "its line \"" + key + "\" makes no sense";
      return false;
    }
  }
  // encode_journal writes 15 key lines, kind to data, so this count changes with them. The data
  // must also end exactly where the check line starts: with at 300 and 4096 data bytes, body has
  // to be 4396.
  if (seen != 15 || at + static_cast<std::size_t>(data_bytes) != body) {
    *why = "lines missing, or data of another length";
    return false;
  }
  j->data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(body));
  const bool read = j->kind == JournalKind::kRead;
  // A read carries exactly the bytes it counts as done, so 4096 done needs 4096 data bytes; a
  // write carries none. Neither may exceed the range.
  if (j->done_bytes > j->size ||
      (read && j->data.size() != static_cast<std::size_t>(j->done_bytes)) ||
      (!read && !j->data.empty())) {
    *why = "what it says cannot be: more done than its range holds";
    return false;
  }
  return true;
}

// The device's CRC stands in for its name, so slashes in a path do not reach the file name and the
// length stays fixed: 22 characters at most, well inside the buffer.
std::string journal_file_name(JournalKind kind, const std::string& device) {
  char name[40];
  std::snprintf(name, sizeof name, "%s-%08" PRIx32 ".journal",
                kind == JournalKind::kWrite ? "write" : "read",
                crc32_of(reinterpret_cast<const uint8_t*>(device.data()), device.size()));
  return name;
}

std::string figures_words(const TerminalFigures& f) {
  char buf[kFiguresTextMax + 1];
  figures_text(f, buf, sizeof buf);
  return buf;
}

// No state path and a missing file both count as no journal; another read error or a failed decode
// counts as damaged. Use journal only after kLoaded, since the other results can leave it partly
// or wholly filled.
JournalLoad load_journal(JournalKind kind, const std::string& device, Journal* journal,
                         std::string* why) {
  const std::string file = platform::state_file_path(journal_file_name(kind, device));
  if (file.empty()) return JournalLoad::kNone;
  std::vector<uint8_t> bytes;
  bool missing = false;
  if (!platform::read_state_file(file, kJournalMaxBytes, &bytes, &missing, why))
    return missing ? JournalLoad::kNone : JournalLoad::kDamaged;
  if (!decode_journal(bytes, journal, why)) {
    *why = file + ": " + *why;
    return JournalLoad::kDamaged;
  }
  // Two devices whose names give the same file name: the journal is the other one's.
  if (journal->kind != kind || journal->device != device) return JournalLoad::kNone;
  return JournalLoad::kLoaded;
}

// The name follows from the journal's own kind and device, so both must be set before saving.
// Without a state path this fails, whereas load_journal and drop_journal treat that case as
// nothing stored.
bool save_journal(const Journal& journal, std::string* why) {
  const std::string file =
      platform::state_file_path(journal_file_name(journal.kind, journal.device));
  if (file.empty()) {
    *why = "no home directory for the journal";
    return false;
  }
  const std::vector<uint8_t> bytes = encode_journal(journal);
  return platform::put_state_file(file, bytes.data(), bytes.size(), why);
}

// Having no state path counts as success, as there is then nothing to remove.
bool drop_journal(JournalKind kind, const std::string& device, std::string* why) {
  const std::string file = platform::state_file_path(journal_file_name(kind, device));
  return file.empty() || platform::remove_state_file(file, why);
}

// Empty when there is no state path.
std::string journal_path(JournalKind kind, const std::string& device) {
  return platform::state_file_path(journal_file_name(kind, device));
}
