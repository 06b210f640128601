// The origin block of an image file: in the header's filler (bytes 118 to 254, which no reader
// of the format reads), what the image's data and the terminal it came from were when it was
// read: the data's CRC-32, the terminal's figures and version, the time of the read, the proof
// that ran and the program that saved it, with a check value of the block itself. Bytes 0 to
// 117 and 255 are never touched, so every reader reads the file as before; an image without
// the block (older files, files from elsewhere) has the filler of 0xFF bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Places of the block in the 256-byte header (man 5 zarnxu-image).
inline constexpr std::size_t kOriginAt = 118;
inline constexpr uint8_t kOriginTag[4] = {'Z', 'X', 'O', 'B'};
inline constexpr uint8_t kOriginVersion = 1;
inline constexpr std::size_t kOriginLen = 48;  // tag to check value, bytes 118 to 165

// Which proof beyond the line's checksum the read had.
enum class OriginProof : uint8_t {
  kNone = 0,
  kVerifiedRead = 1,  // every block taken when two reads agreed
  kJoined = 2,        // joined from a read stopped and one resumed after it
};

// The terminal's figures as its query gave them.
struct TerminalFigures {
  int32_t ram_kb = 0;
  int32_t db_start = 0;  // physical address
  int32_t db_kb = 0;     // may be 0 or less: no database
  bool tovik = false;
  bool paged = false;        // the command set: paged, else basic
  bool has_version = false;  // a version reply came
  int32_t version = 0;       // as received
  bool operator==(const TerminalFigures&) const = default;
};

struct PosOrigin {
  uint32_t data_crc = 0;
  uint32_t data_bytes = 0;  // the bytes the CRC covers: the size field's worth
  TerminalFigures figures;
  int64_t read_utc = 0;  // seconds since 1970-01-01 UTC, when the read ended
  OriginProof proof = OriginProof::kNone;
  char program[11] = {};  // the program's version, e.g. "3.02"
};

// What a header says of its origin.
enum class OriginState {
  kNone,     // no block (an older file, one from elsewhere, or a block of a newer version)
  kFound,    // a block whose check value holds
  kDamaged,  // the tag is there but the block's own check value does not hold
};

// Writes the block into a 256-byte header built by build_pos_header: bytes 118 to 254 only.
void put_pos_origin(uint8_t* header, const PosOrigin& origin);
// Reads the block of a header of `header_len` bytes (a 128-byte header has none).
OriginState get_pos_origin(const uint8_t* header, int16_t header_len, PosOrigin* origin);

// The figures the last terminal query left in the program state.
TerminalFigures terminal_figures_from_state();
// An origin for data just read with the figures of the program state, now, by this program.
PosOrigin origin_of_read(uint32_t data_crc, uint32_t data_bytes, OriginProof proof);

// What the data's CRC-32 says of an image with its block.
enum class DataCheck {
  kNoOrigin,     // nothing recorded: the image is taken as it is
  kMatches,      // the data is what was read
  kDiffers,      // the data is not what was read: the image is damaged
  kBlockDamaged  // the block itself is damaged: nothing it says can be trusted
};
// The check of `data` (`available` bytes after the header; the block names how many it
// covers) against the header's block; `origin` filled when found.
DataCheck check_pos_data(const uint8_t* header, int16_t header_len, const uint8_t* data,
                         std::size_t available, PosOrigin* origin, uint32_t* data_crc);
// The same when the data's CRC is known already (of `available` bytes, the covered ones when
// there are at least that many).
DataCheck check_pos_crc(OriginState state, const PosOrigin& origin, uint32_t data_crc,
                        uint64_t crc_bytes);

// The words of the check, as `info`, `compare` and `images` print them.
const char* data_check_words(DataCheck check);
// "v250, 512K RAM, 128K at 60000H, basic": the figures in one short line (at most
// kFiguresTextMax characters), for the screens and the commands.
inline constexpr std::size_t kFiguresTextMax = 49;
void figures_text(const TerminalFigures& f, char* out, std::size_t out_size);
// The proof's word: "none", "verified read", "joined".
const char* origin_proof_word(OriginProof proof);
// "%Y-%m-%d %H:%M:%S UTC" of the read.
void origin_time_text(int64_t utc_seconds, char* out, std::size_t out_size);
