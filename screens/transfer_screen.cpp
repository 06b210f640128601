// The transfers on the full screen: each checks what it can before the transfer screen is up,
// paints it, runs the transfer with the screen as its front end, and shows how it ended.
#include "screens/transfer_screen.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "console/attributes.h"
#include "console/beep.h"
#include "console/cells.h"
#include "console/cursor_and_drive.h"
#include "console/draw_screen.h"
#include "console/field_editor.h"
#include "console/frame.h"
#include "console/keys.h"
#include "console/screen_layout.h"
#include "console/screen_numbers.h"
#include "engine/changed_write.h"
#include "engine/read.h"
#include "engine/read_back.h"
#include "engine/write.h"
#include "image/data_crc.h"
#include "image/image_file.h"
#include "platform/dosfs.h"
#include "platform/host.h"
#include "screens/progress_graph.h"
#include "screens/screen_journal.h"
#include "screens/transfer_controls.h"
#include "screens/transfer_messages.h"
#include "screens/write_questions.h"
#include "state/exchange_modes.h"
#include "state/program_state.h"

using namespace texts;

namespace {

constexpr int64_t kSpareDiskBytes = 1280;
using layout::kMessageRow;
using layout::kPromptRow;
using layout::kTextCol;
// The largest image's data: what is read of a file into memory for a write.
constexpr int64_t kMaxImageBytes = 2048 * 1024;

// From the creation of the temporary file until the read has every byte in it
// (read_unfinished): a read that fails, is stopped or is ended by a signal leaves no
// half-read file behind.
void remove_unfinished_read() {
  if (read_unfinished) platform::dos::remove(temp_file_buf);
  read_unfinished = false;
}

// The file stays open from its creation to every way out; unless the read finished, it is
// removed on the way out.
class TempFile : public platform::dos::FileGuard {
 public:
  explicit TempFile(int handle) : FileGuard(handle) {
    read_unfinished = true;
    platform::add_exit_hook(remove_unfinished_read);
  }
  ~TempFile() {
    close();
    remove_unfinished_read();
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // All `n` bytes written, or false (a short write on a full disk is a failure).
  bool write_all(const void* buf, std::size_t n) {
    return platform::dos::write(handle(), buf, n) == static_cast<long>(n);
  }
  void finished() { read_unfinished = false; }
};

// How a verified read went: how many reads disagreed and how long it took, on the message
// line until the operator goes on.
void report_verified_read(int disagreements, int32_t start_seconds) {
  int32_t elapsed = static_cast<int32_t>(static_cast<uint32_t>(platform::now_seconds()) -
                                         static_cast<uint32_t>(start_seconds));
  if (elapsed < 0) elapsed = 0;
  char line[81];
  std::snprintf(line, sizeof line, "%s %d, %02d:%02d", text(kTextReadTwiceReport), disagreements,
                static_cast<int>(elapsed / 60), static_cast<int>(elapsed % 60));
  dxprint(line, kMessageRow, kTextCol, kAttrNormal);
}

// Puts transfer_start_adr back and closes the image on every way out of a download.
class DownloadScope {
 public:
  DownloadScope() : saved_(transfer_start_adr) {}
  ~DownloadScope() { transfer_start_adr = saved_; }
  DownloadScope(const DownloadScope&) = delete;
  DownloadScope& operator=(const DownloadScope&) = delete;
  void own(int handle) { file_.own(handle); }
  void close() { file_.close(); }

 private:
  Address saved_;
  platform::dos::FileGuard file_;
};

// A download that ended with 0 after the transfer screen was up. Once a block has gone in,
// the terminal holds neither its old memory nor the image, and the operator must know.
int16_t failed_on_screen() {
  if (blocks_xfered > 0) error(ErrorKind::kMessage, kTextPartlyWritten);
  clear_window(layout::kInfoRow, layout::kFirstCol, layout::kInfoRow, layout::kInfoLastCol);
  return 0;
}

// The message of a write stopped once blocks went in, with the key that goes on from where it
// stopped named on the bottom row: true for that key, false for F8, which leaves it as it is
// (the journal kept lets zarnxu write --resume go on later).
bool resume_asked() {
  clear_line(kMessageRow);
  clear_window(layout::kMenuRow, layout::kFirstCol, kPromptRow, layout::kLastCol);
  dxprint(text(kTextContinuePrompt), kPromptRow, kTextCol, kAttrNormal);
  dxprint(text(kTextPartlyWritten), kMessageRow, kTextCol, kAttrReverse);
  clear_window(layout::kInfoRow, layout::kFirstCol, layout::kInfoRow, layout::kInfoLastCol);
  dxprint(text(kTextResumeKey), layout::kInfoRow, layout::kFirstCol, kAttrReverse);
  beep(1, 1);
  int k = wait();
  while (k != key::kF8 && k != key::kF4) {
    beep(1, 1);
    k = wait();
  }
  clear_line(kMessageRow);
  clear_line(kPromptRow);
  clear_window(layout::kInfoRow, layout::kFirstCol, layout::kInfoRow, layout::kInfoLastCol);
  dxprint(sav_text, kPromptRow, kTextCol, kAttrNormal);
  return k == key::kF4;
}

// The verify's end on the message row, kept until F8.
void show_verify_end(const char* line, int attribute) {
  clear_line(kMessageRow);
  clear_window(layout::kMenuRow, layout::kFirstCol, kPromptRow, layout::kLastCol);
  dxprint(text(kTextContinuePrompt), kPromptRow, kTextCol, kAttrNormal);
  dxprint(line, kMessageRow, kTextCol, attribute);
  beep(1, 1);
  wait_for_continue();
  clear_line(kMessageRow);
  clear_line(kPromptRow);
}

// The verify a write's end offers: reads every block written back, with the graph and the
// clock, and compares it with the image. 1 verified; 2 some blocks differ (the first one's
// address and their number shown); 0 could not be read back, or stopped (the message shown).
// `found_out` gets what it found.
int16_t show_verify(Download& download, int32_t first_address, VerifyResult* found_out) {
  clear_line(kMessageRow);
  // The prompt row says the verify's keys, as the read's and the write's say theirs.
  paint_prompt(text(kTextVerifyKeys));
  // The graph rises from nothing again, whatever the write left of it.
  last_graph_status = 0;
  draw_scale(kb_of(scale_size));
  const int32_t start_seconds = read_start_time();
  VerifyResult found;
  ScreenObserver screen;
  const Outcome o = download.verify(Line::in_force(), screen, start_seconds, &found);
  *found_out = found;
  int16_t result = 0;
  if (o.ok()) {
    show_xfer_complete();
    show_verify_end(text(kTextVerified), kAttrNormal);
    result = 1;
  } else if (o.reason == FailReason::kDiffer) {
    show_failed_status();
    char line[80];
    std::snprintf(line, sizeof line, "%s %d, %s %05" PRIX32 "H", text(kTextBlocksDiffer),
                  found.differing, text(kTextFirstDiffering),
                  static_cast<uint32_t>(first_address + found.first_offset));
    show_verify_end(line, kAttrReverse);
    result = 2;
  } else {
    show_transfer_outcome(o, true);
  }
  // A pause during the verify showed its word again; any later transfer shows its own.
  forget_running_word();
  return result;
}

// Before an image goes into a terminal whose figures are not those it was read from: the
// image's terminal on the message row, this one's with the question below the choices.
// True to write it.
bool write_into_other_terminal(const TerminalFigures& image_terminal) {
  char image_figures[64], this_figures[64], line[160];
  figures_text(image_terminal, image_figures, sizeof image_figures);
  figures_text(terminal_figures_from_state(), this_figures, sizeof this_figures);
  std::snprintf(line, sizeof line, "%s %s", text(kTextOtherTerminal), image_figures);
  dxprint(line, kMessageRow, kTextCol, kAttrReverse);
  std::snprintf(line, sizeof line, "%s %s  %s", text(kTextThisTerminal), this_figures,
                text(kTextWriteAnyway));
  return ask_yes_no_line(line) == 1;
}

}  // namespace

int32_t get_memory_size() {
  return kb_of(transfer_size) * 1024;
}

void show_read_twice_mark() {
  dxprint(text(kTextReadTwiceOn), layout::transfer::kReadTwiceNote.row,
          layout::transfer::kReadTwiceNote.col, kAttrNormal);
}

uint32_t get_free_disk_space(int16_t drive_number) {
  return platform::dos::free_space(drive_number);
}

int16_t input_file_from_app(bool read_twice, PosOrigin* origin) {
  operation = gv_read_op;
  new_address = 0;
  cursor_off();

  ReadRequest request;
  request.start = address_of(transfer_start_adr);
  request.size = get_memory_size();
  request.paged = gv_read_op == kExchangePagedRead;
  request.twice = read_twice;
  if (const Outcome refusal = check_read_request(request); !refusal.ok()) {
    error(ErrorKind::kMessage, refusal.text);
    return 0;
  }

  const char drive_letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0])));
  const int64_t needed = static_cast<int64_t>(request.size) + kSpareDiskBytes;
  if (!platform::dos::drive_valid(drive_letter - 'A')) {
    error(ErrorKind::kMessage, kTextNoSuchDrive);
    return 0;
  }
  const int64_t free_bytes = get_free_disk_space(static_cast<int16_t>(drive_letter - 64));
  if (free_bytes < needed) {
    error(ErrorKind::kMessage, kTextNoSpace);
    return 0;
  }

  char cut_directory[sizeof directory];
  strip_directory_field(directory, cut_directory);
  if (!dos_file_path(temp_file_buf, sizeof temp_file_buf, drive_letter, cut_directory,
                     "temppos.xxx")) {
    error(ErrorKind::kMessage, kTextCannotCreate);
    return 0;
  }
  // A fresh file: whatever stood under the name goes (a link, not what it points to), and the
  // creation fails rather than write through a link put there in between.
  platform::dos::remove(temp_file_buf);
  const int handle = platform::dos::create_new(temp_file_buf);
  if (handle < 0) {
    file_error(kTextCannotCreate, temp_file_buf);
    return 0;
  }
  TempFile file(handle);

  uint8_t placeholder[kPosHeaderLen];
  std::memset(placeholder, ' ', sizeof placeholder);
  if (!file.write_all(placeholder, sizeof placeholder)) {
    file_error(kTextWriteFailed, temp_file_buf);
    file.close();
    return 0;
  }

  if (check_com_port(com_port) == 0) return 0;
  request.start_seconds = read_start_time();

  gv_mem_page = 0;
  draw_screen(kScreenReading, 0);
  if (read_twice) show_read_twice_mark();
  draw_scale(kb_of(transfer_size));
  blocks_xfered = 0;
  dxprint(text(kTextRunning), layout::transfer::kStatus.row, layout::transfer::kStatus.col,
          kAttrNormal);

  uint32_t data_crc = 0;
  request.write = [&file, &data_crc](const uint8_t* bytes, std::size_t n) {
    data_crc = crc32_update(data_crc, bytes, n);
    return file.write_all(bytes, n);
  };
  ReadResult result;
  ScreenObserver screen;
  const Outcome outcome = upload_range(Line::in_force(), request, screen, &result);
  if (outcome.kind == OutcomeKind::kStopped) {
    show_transfer_stopped();
    return 0;
  }
  if (!outcome.ok()) {
    file.close();
    if (outcome.reason == FailReason::kFile) {
      show_failed_status();
      file_error(kTextWriteFailed, temp_file_buf);
    } else {
      show_transfer_outcome(outcome, false);
    }
    return 0;
  }
  // A close that fails may have lost what the disk had not taken yet.
  if (!file.close()) {
    show_failed_status();
    file_error(kTextWriteFailed, temp_file_buf);
    return 0;
  }
  file.finished();
  if (origin != nullptr)
    *origin = origin_of_read(data_crc, static_cast<uint32_t>(request.size),
                             read_twice ? OriginProof::kVerifiedRead : OriginProof::kNone);
  if (read_twice) report_verified_read(result.disagreements, request.start_seconds);
  signal_xfer_end();
  if (read_twice) clear_line(kMessageRow);
  return 1;
}

WriteProof last_write_proof() {
  return last_write.proof;
}

int16_t last_write_early_end() {
  return last_write.early_end_text;
}

void last_write_differences(int64_t* blocks, int64_t* first_address) {
  *blocks = last_write.differing;
  *first_address = last_write.first_differing;
}

void last_write_range(int64_t* start, int64_t* size_bytes) {
  *start = last_write.start;
  *size_bytes = last_write.size_bytes;
}

int16_t get_file_and_xfer(const char* file_to_xfer) {
  last_write = LastWrite{WriteProof::kNone, 0, -1, -1, -1, -1};
  operation = gv_write_op;
  cursor_off();
  blocks_xfered = 0;
  DownloadScope scope;

  if (check_com_port(com_port) == 0) return 0;
  gv_no_rom_left = 0;

  // The image is only ever read, so read-only media serve as well.
  char image_path[50];
  // A name from the file list comes with its extension as found on disk.
  const char* ext = std::strchr(file_to_xfer, '.') != nullptr ? "" : ".pos";
  const int n = std::snprintf(image_path, sizeof image_path, "%s%s%s", path, file_to_xfer, ext);
  const int handle = (n > 0 && n < static_cast<int>(sizeof image_path))
                         ? platform::dos::open(image_path, platform::dos::kRead)
                         : -1;
  if (handle < 0) {
    if (n > 0 && n < static_cast<int>(sizeof image_path))
      file_error(kTextCannotOpen, image_path);
    else
      error(ErrorKind::kMessage, kTextCannotOpen);
    return 0;
  }
  scope.own(handle);

  const long long file_length = platform::dos::seek(handle, 0, 2);
  if (file_length < 0 || platform::dos::seek(handle, 0, 0) != 0) {
    file_error(kTextNoLength, image_path);
    return 0;
  }
  uint8_t header_buffer[kPosHeaderLen];
  PosHeaderInfo header{};
  // A size that is no number (a header of 0xFF or NUL bytes) would be sent as 0 K and
  // called complete: such a file is not an image.
  if (read_pos_header(handle, header_buffer, &header) == 0 || !pos_size_valid(header.size)) {
    error(ErrorKind::kMessage, kTextBadHeader);
    return 0;
  }
  // Nor is a start address that is no address: its digits would be taken as 00000H and
  // offered as the file's own address. Refused before any question, as the commands do.
  if (!pos_address_valid(header.start_adr)) {
    error(ErrorKind::kMessage, kTextBadImageAddress);
    return 0;
  }
  // The data follows the header, of whichever length the file has; what the disk does not
  // give counts as missing.
  std::vector<uint8_t> data(static_cast<std::size_t>(
      std::clamp<long long>(file_length - header.header_len, 0, kMaxImageBytes)));
  long got = 0;
  if (platform::dos::seek(handle, header.header_len, 0) == header.header_len)
    got = platform::dos::read_fully(handle, data.data(), data.size());
  data.resize(static_cast<std::size_t>(std::max(got, 0L)));
  // Data that is not what was read (a damaged copy, a file cut short or edited) never goes
  // in; an image read elsewhere is written only when the operator says so.
  PosOrigin origin;
  switch (check_pos_data(header_buffer, header.header_len, data.data(), data.size(), &origin,
                         nullptr)) {
    case DataCheck::kDiffers:
    case DataCheck::kBlockDamaged:
      error(ErrorKind::kMessage, kTextImageDamaged);
      return -1;
    case DataCheck::kMatches:
      if (!(origin.figures == terminal_figures_from_state()) &&
          !write_into_other_terminal(origin.figures))
        return -1;
      break;
    case DataCheck::kNoOrigin:
      break;
  }

  ImageFigures figures{file_size[window_ptr], file_start_adr[window_ptr],
                       static_cast<int64_t>(data.size())};
  gv_mem_page = 0;
  WriteRequest request;
  request.image = {data.data(), static_cast<int32_t>(data.size())};
  ScreenObserver screen;
  const Outcome plan = plan_download(figures, screen, &request);
  if (!plan.ok()) {
    if (plan.text == 0) return -1;  // cancelled, or shown by the question
    if (plan.text == kTextNoDatabase || plan.text == kTextBeyondMemory ||
        plan.text == kTextShortImage) {
      clear_line(kMessageRow);
      clear_window(layout::question::kChoiceRow, layout::kFirstCol, layout::question::kExplainRow,
                   layout::kLastCol);
      error(ErrorKind::kMessage, plan.text);
      return -1;
    }
    // The command set cannot reach the range: said once the questions are answered.
    error(ErrorKind::kMessage, plan.text);
    return failed_on_screen();
  }

  last_write.start = request.start;
  last_write.size_bytes = request.size;
  const bool changed_only = platform::write_changed_setting();
  std::unique_ptr<Download> download;
  ChangedResult changed;
  for (;;) {
    clear_window(layout::progress::kRow, layout::kFirstCol, layout::kBelowFieldsTop,
                 layout::kLastCol);
    draw_scale(kb_of(scale_size));
    draw_screen(kScreenWriting, 1);
    request.start_seconds = read_start_time();
    clear_line(kMessageRow);
    dxprint(text(kTextRunning), layout::transfer::kStatus.row, layout::transfer::kStatus.col,
            kAttrNormal);
    if (changed_only)
      dxprint(text(kTextChangedOnlyOn), layout::transfer::kReadTwiceNote.row,
              layout::transfer::kReadTwiceNote.col, kAttrNormal);
    download = std::make_unique<Download>(request);
    Line& line = Line::in_force();
    const Outcome o =
        changed_only ? write_changed(line, request, screen, &changed) : download->run(line, screen);
    if (o.ok()) break;
    show_transfer_outcome(o, true);
    if (blocks_xfered == 0) return failed_on_screen();
    // What the terminal is known to hold of the image: a resume, now or later, goes on after it.
    const int32_t proven =
        unit_start(request, std::max(changed_only ? changed.proven_bytes : download->proven_bytes(),
                                     request.proven_bytes));
    keep_screen_write_journal(request, proven, platform::dos::host_path(image_path).c_str());
    if (!resume_asked()) return 0;
    request.proven_bytes = proven;
  }
  forget_screen_write_journal();
  if (changed_only) {
    // Every block was read equal or written and read back: no verify to offer.
    last_write.proof = WriteProof::kChangedOnly;
    last_write.early_end_text = changed.early_end_text;
    char line[81];
    std::snprintf(line, sizeof line, "%s %d, %d, %d", text(kTextChangedOnlyReport),
                  static_cast<int>(changed.left), static_cast<int>(changed.written),
                  static_cast<int>(changed.read_back));
    dxprint(line, kMessageRow, kTextCol, kAttrNormal);
    signal_write_end(false);
    clear_line(kMessageRow);
    scope.close();
    clear_window(layout::kInfoRow, layout::kFirstCol, layout::kInfoRow, layout::kInfoLastCol);
    return 1;
  }

  // What went in can be read back and compared on request (V on the end's prompt); a verify
  // that finds blocks that differ leaves the write unconfirmed.
  int16_t result = 1;
  last_write.early_end_text = download->early_end_text();
  if (signal_write_end(download->blocks_written() > 0)) {
    VerifyResult found;
    const int16_t v = show_verify(*download, request.start, &found);
    last_write.proof = v == 1   ? WriteProof::kVerified
                       : v == 2 ? WriteProof::kDiffer
                                : WriteProof::kNotFinished;
    if (v != 0) last_write.differing = found.differing;
    if (v == 2) last_write.first_differing = request.start + found.first_offset;
    if (v == 2) result = 0;
  }
  scope.close();
  clear_window(layout::kInfoRow, layout::kFirstCol, layout::kInfoRow, layout::kInfoLastCol);
  return result;
}
