// The journal of a transfer that stopped: what a later `write --resume` or `read --resume` on
// the same device needs to go on where it stopped. One per device and kind, in the user's
// state directory. It is read back as outside input: its own check value must hold, and a
// resume only takes from it what it names (how far the write was proven, the bytes the read
// had) when the image, the range, the device and the terminal's figures are the same again.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/image_origin.h"

enum class JournalKind : int8_t { kWrite, kRead };

struct Journal {
  JournalKind kind = JournalKind::kWrite;
  std::string device;        // the port's device, by its serial/by-id name when it has one
  std::string image_path;    // the image of a write, the output of a read (for messages)
  uint32_t image_crc32 = 0;  // of the range's image data (a write)
  int32_t start = 0;         // the range
  int32_t size = 0;
  TerminalFigures figures;
  // A write: the image's first bytes proven in the terminal. A read: the bytes in `data`.
  int32_t done_bytes = 0;
  std::vector<uint8_t> data;  // a read: the range's first bytes as read
};

// The journal as its file holds it, its check value last.
std::vector<uint8_t> encode_journal(const Journal& journal);
// False with the reason when the bytes are no whole journal (damaged, cut short, another
// format) or what they say cannot be (a range past 1 MB, more done than the range holds).
bool decode_journal(std::span<const uint8_t> bytes, Journal* journal, std::string* why);

// The journal file's name for a kind and a device, e.g. "write-1a2b3c4d.journal".
std::string journal_file_name(JournalKind kind, const std::string& device);
// The most bytes a journal file may hold: the largest range read and its lines.
inline constexpr std::size_t kJournalMaxBytes = 2048 * 1024 + 4096;

// The figures in a message, as the origin block's are shown.
std::string figures_words(const TerminalFigures& figures);

// The journal of `kind` for `device`: none (or one of another device), loaded, or damaged (the
// reason in `why`; it is then to be ignored, and is replaced by the next one saved).
enum class JournalLoad : int8_t { kNone, kLoaded, kDamaged };
JournalLoad load_journal(JournalKind kind, const std::string& device, Journal* journal,
                         std::string* why);
// Puts the journal in place whole, replacing the one of its kind and device.
bool save_journal(const Journal& journal, std::string* why);
// Removes the journal of `kind` for `device`, if there is one.
bool drop_journal(JournalKind kind, const std::string& device, std::string* why);
// Where that journal lives, for messages.
std::string journal_path(JournalKind kind, const std::string& device);
