// Write to terminal. The write screen has three fields: the drive, the directory and the list
// of the image files found there. Moving from the directory into the list scans the directory;
// Enter on a line sends that file into the terminal.
#include "screens/write_screen.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "console/attributes.h"
#include "console/beep.h"
#include "console/cells.h"
#include "console/cursor_and_drive.h"
#include "console/field_editor.h"
#include "console/field_screen.h"
#include "console/frame.h"
#include "console/keys.h"
#include "console/screen_layout.h"
#include "engine/write.h"
#include "image/job_log.h"
#include "platform/dosfs.h"
#include "platform/host.h"
#include "screens/file_picker.h"
#include "screens/parameter_screen.h"
#include "screens/screen_job_log.h"
#include "screens/transfer_screen.h"
#include "state/program_state.h"
#include "state/text_numbers.h"

using namespace texts;
using namespace layout;

namespace {

// Defined further down, in the order the screen uses them.
void update_memory_write_parms();

// Field values and identifier, with `field` (1 or 2) current.
void draw_drive_and_directory(int16_t field) {
  write_drive[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(write_drive[0])));
  dxprint(write_drive, target::kDrive.row, target::kDrive.col,
          field == 1 ? kAttrReverse : kAttrNormal);
  dxprint(write_directory, target::kDirectory.row, target::kDirectory.col,
          field == 2 ? kAttrReverse : kAttrNormal);
}

// Drive and directory; the file list is field 3.
const ScreenField kFields[2] = {
    {write_drive, 1, 1, target::kDrive.row, target::kDrive.col},
    {write_directory, 32, 3, target::kDirectory.row, target::kDirectory.col}};

bool is_page_key(int k) {
  return k == key::kPgDn || k == key::kPgUp || k == key::kHome || k == key::kEnd ||
         k == key::kCtrlHome || k == key::kCtrlEnd;
}

// Tells the main menu which file went into the terminal: its name as found on disk, and
// whether only the flash pages up to page 2 went in.
void announce_written_image(const char* exact, bool short_of_page3) {
  char image_path[sizeof path + 16];
  std::snprintf(image_path, sizeof image_path, "%s%s", path, exact);
  set_menu_notice(text(short_of_page3 ? kTextWrittenToPage2 : kTextWrittenFrom), image_path,
                  platform::dos::host_path_as_named(image_path).c_str());
}

// The job log's line of a write that sent something (`sent` as get_file_and_xfer gives it).
void log_screen_write(const char* exact, int64_t duration_ms, int16_t sent, bool short_of_page3) {
  char image_path[sizeof path + 16];
  std::snprintf(image_path, sizeof image_path, "%s%s", path, exact);
  const WriteProof proof = last_write_proof();
  ScreenJobEnd end;
  end.outcome = short_of_page3                 ? "refused"
                : proof == WriteProof::kDiffer ? "differs"
                : sent == 1                    ? "complete"
                                               : "failed";
  if (short_of_page3) end.message = text(kTextVersionStopsAtPage3);
  end.proof = proof == WriteProof::kNone          ? "none"
              : proof == WriteProof::kChangedOnly ? "changed-only"
                                                  : "verify";
  end.verify = proof == WriteProof::kVerified      ? "verified"
               : proof == WriteProof::kDiffer      ? "blocks differ"
               : proof == WriteProof::kNotFinished ? "not finished"
               : proof == WriteProof::kChangedOnly ? "changed only"
                                                   : nullptr;
  last_write_differences(&end.differing_blocks, &end.first_differing);
  int64_t size_bytes = -1;
  last_write_range(&end.start, &size_bytes);
  if (size_bytes >= 0) end.size_kb = size_bytes / 1024;
  log_screen_transfer("write", duration_ms, end, static_cast<uint64_t>(blocks_xfered) * 512,
                      image_path);
}

// Directions 1 Left, 2 Right, 3 Up, 4 Down (or Enter); returns the field that becomes current.
int16_t process_arrow_for_wm(Arrow direction, int16_t current_field) {
  switch (current_field) {
    case 1:
      if (direction == Arrow::kUp) {
        beep(1, 1);
        return 1;
      }
      return 2;
    case 2:
      return direction == Arrow::kDown ? 3 : 1;
    default:
      if (direction == Arrow::kLeft || direction == Arrow::kRight) {
        column = column == 1 ? 2 : 1;
        return 3;
      }
      if (direction == Arrow::kUp)
        return move_in_file_list(key::kUp) == ListMove::kLeftList ? 2 : 3;
      move_in_file_list(key::kDown);
      return 3;
  }
}

// Field values, identifier and (for field 3) the file list.
void draw_updated_wm_screen(int16_t field_to_highlight) {
  dxprint(field_to_highlight == 3 ? "WPM2" : "WPM1", kInfoRow, kScreenIdCol, kAttrNormal);
  if (field_to_highlight != 3) clear_window(kListHeadingRow, kFirstCol, kWorkBottom, kLastCol);
  draw_drive_and_directory(field_to_highlight);
  paint_left_out();
  if (field_to_highlight == 3) {
    draw_file_list();
    return;
  }
  const Place& at = field_to_highlight == 1 ? target::kDrive : target::kDirectory;
  locate_cursor(at.row, at.col);
  cursor_on();
}

}  // namespace

void process_memory_write() {
  // An accepted memory allocation change stands in for the terminal's own figures.
  if (!show_figures(pos_mem_and_adr_change == 0, {target::kSize, target::kAdr, false, true}))
    return;
  draw_drive_and_directory(1);
  update_memory_write_parms();
}

namespace {

// Drive, directory and the file list; Enter on a line writes that file, F1 and Esc put the
// drive and directory back.
class WriteScreen : public ParameterScreen {
 public:
  WriteScreen() : ParameterScreen(kFields, FieldOwner::kWrite, {write_directory, write_drive}) {}
  void paint(int16_t field) override { draw_updated_wm_screen(field); }
  // The list is no text field: its keys come straight from the keyboard.
  int16_t edit(int16_t field, uint8_t* leaving_key, int first_key) override {
    if (field != 3) return FieldScreen::edit(field, leaving_key, first_key);
    locate_cursor(kFirstListRow + window_ptr, kTextCol);
    cursor_on();
    *leaving_key = static_cast<uint8_t>(wait());
    return 0;
  }
  FieldKey key(int key_code, int16_t& field) override {
    switch (key_code) {
      case key::kEnter:
      case key::kDown:
        if (field == 1) {
          field = 2;
        } else if (field == 2) {
          // With no file found the scan has said why; the directory stays current.
          if (get_pos_file_names() > 0) field = 3;
        } else if (key_code == key::kDown) {
          move_in_file_list(key::kDown);
        } else {
          char name[13];
          highlighted_image_name(name);
          forget_left_out();
          const int64_t started = job_clock_ms();
          int16_t sent = -1;
          {
            const platform::TransferRunning running;
            sent = get_file_and_xfer(name);
          }
          // A flash write that the terminal's version stopped before page 3 wrote only part
          // of the image: neither the menu nor the log calls it written whole.
          const bool short_of_page3 =
              sent == 1 && last_write_early_end() == kTextVersionStopsAtPage3;
          if (sent != -1) log_screen_write(name, job_clock_ms() - started, sent, short_of_page3);
          if (sent == 1) announce_written_image(name, short_of_page3);
          if (sent != -1) return FieldKey::kLeave;
          // Refused or cancelled before anything was sent: back to the list.
          draw_updated_wm_screen(3);
          paint_prompt(text(kTextWritePrompt));
        }
        break;
      case key::kUp:
      case key::kLeft:
      case key::kRight:
        field = process_arrow_for_wm(key_code == key::kUp     ? Arrow::kUp
                                     : key_code == key::kLeft ? Arrow::kLeft
                                                              : Arrow::kRight,
                                     field);
        break;
      case key::kEsc:
      case key::kF1:
        forget_left_out();
        clear_window(kWorkTop, kFirstCol, kWorkBottom, kLastCol);
        put_back();
        return FieldKey::kLeave;
      default:
        if (field == 3) {
          if (is_page_key(key_code)) {
            if (move_in_file_list(key_code) == ListMove::kLoadFailed) {
              forget_left_out();
              return FieldKey::kLeave;
            }
          } else {
            beep(1, 1);
          }
        } else if (is_page_key(key_code)) {
          // Only a key typed right after a full field gets here; the list is not shown.
          beep(1, 1);
        } else {
          return FieldKey::kEdit;  // the first key of the edit
        }
        break;
    }
    paint(field);
    return FieldKey::kHandled;
  }

 private:
  char kept_directory_[sizeof write_directory], kept_drive_[sizeof write_drive];
};

void update_memory_write_parms() {
  column = 1;
  window_start = 0;
  window_ptr = 0;
  WriteScreen screen;
  run_field_screen(screen);
}

}  // namespace
