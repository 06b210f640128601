// The text table, loaded once from the translation file, and the operator defaults.
#include "console/text_table.h"

#include <cstdio>
#include <cstring>

#include "console/attributes.h"
#include "console/beep.h"
#include "console/cells.h"
#include "console/cursor_and_drive.h"
#include "console/keys.h"
#include "console/screen_layout.h"
#include "platform/datafile.h"
#include "platform/dosfs.h"
#include "platform/host.h"
#include "state/program_state.h"

namespace {

constexpr char kTextFile[] = "xuzarn.trn";
constexpr uint8_t kCtrlZ = 0x1A;
constexpr int kTextEntries = 200;

// Shows a start-up failure on the message line, waits for CONTINUE and leaves.
[[noreturn]] void fail_and_leave(const char* message) {
  dxprint(message, layout::kMessageRow, layout::kTextCol, kAttrReverse);
  beep(1, 1);
  while (wait() != key::kF8) {
  }
  platform::exit_program(0);
}

// Reads the first sizeof(block) bytes of the translation file into `block`: from the
// current directory when it holds one, else from the copy installed with the program.
// Returns the byte count, or -1 (not found) / -2 (read failed, error in *error_number).
long read_text_file(int* error_number) {
  const int handle = platform::dos::open(kTextFile, platform::dos::kRead);
  if (handle >= 0) {
    const long got = platform::dos::read(handle, block, sizeof block);
    if (got < 0) *error_number = static_cast<int>(platform::dos::last_error());
    platform::dos::close(handle);
    return got < 0 ? -2 : got;
  }
  return platform::datafile::read_installed(kTextFile, block, sizeof block, error_number);
}

}  // namespace

int load_zarn_xfer_text(char* why, std::size_t why_size) {
  int error_number = 0;
  long n = read_text_file(&error_number);
  if (n == -1) {
    std::snprintf(why, why_size, "Fatal Error: %s Not Found. Press F8 to end the program",
                  kTextFile);
    return -1;
  }
  // Text mode: a Ctrl-Z ends the file.
  if (n > 0) {
    const void* eof = std::memchr(block, kCtrlZ, static_cast<std::size_t>(n));
    if (eof != nullptr) n = static_cast<const char*>(eof) - block;
  }
  if (n <= 0) {
    std::snprintf(why, why_size, "Error %d reading in translation file", n == 0 ? 0 : error_number);
    return -2;
  }

  xfer_text[0] = "(Null)";
  for (long i = 0; i < n; ++i)
    if (block[i] == '\r' || block[i] == '\n') block[i] = '\0';
  // Every text must end inside the block: a text still running at the last byte of a full
  // block loses that byte to its terminator.
  if (n < static_cast<long>(sizeof block))
    block[n] = '\0';
  else
    block[sizeof block - 1] = '\0';

  char previous = '\0';
  int entry = 1;
  for (long i = 0; i < n; ++i) {
    if (previous == '\0' && block[i] != '\0' && entry < kTextEntries)
      xfer_text[entry++] = &block[i];
    previous = block[i];
  }
  return 0;
}

void init_zarn_xfer_text() {
  set_monitor(get_monitor() == 0 ? 0 : 1, 0);
  char message[80];
  const int loaded = load_zarn_xfer_text(message, sizeof message);
  if (loaded == -1) {
    // Where it was looked for, so that the reader knows where to put it.
    char places[3][80];
    const int count = platform::datafile::search_directories(places, 3);
    // Above the message line: the heading, then one place a row, indented under it.
    constexpr int kPlaceCol = layout::kTextCol + 2;
    dxprint("Looked for it in:", layout::kMessageRow - 1 - count, layout::kTextCol, kAttrNormal);
    for (int i = 0; i < count; ++i) {
      places[i][77] = '\0';  // columns 4 to 80
      dxprint(places[i], layout::kMessageRow - count + i, kPlaceCol, kAttrNormal);
    }
  }
  if (loaded != 0) fail_and_leave(message);
  cursor_off();
}

void init_parms() {
  memory_size = program_size = std::nullopt;
  memory_start_adr = std::nullopt;
  std::memset(directory, ' ', 32);
  directory[32] = '\0';
  std::memset(write_directory, ' ', 32);
  write_directory[32] = '\0';
  com_port = 1;
  last_graph_status = 0;
  std::memset(save_filename, ' ', 8);
  save_filename[8] = '\0';
  std::memset(save_description, ' ', 32);
  save_description[32] = '\0';
  std::memset(save_date, ' ', 8);
  save_date[8] = '\0';
  std::memset(save_remarks, ' ', 64);
  save_remarks[64] = '\0';
  const char letter = static_cast<char>('A' + current_disk());
  drive[0] = write_drive[0] = letter;
  drive[1] = write_drive[1] = '\0';
}
