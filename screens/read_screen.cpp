// Read and save. The read-parameters screen chooses where the image goes; F7 reads the
// terminal's range into the temporary file; the save step asks for the file name, description
// and remarks, then the header goes over the temporary file's placeholder and the file is
// given its final name NAME.pos.
//
// Placing the file never puts an existing image at risk: on one file system the rename itself
// replaces the old file, and a copy to another drive goes to a scratch name next to the target
// and replaces the old file only once it is complete and on disk (image/place_image).
#include "screens/read_screen.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "console/attributes.h"
#include "console/beep.h"
#include "console/cells.h"
#include "console/choice_question.h"
#include "console/cursor_and_drive.h"
#include "console/draw_screen.h"
#include "console/field_editor.h"
#include "console/field_screen.h"
#include "console/frame.h"
#include "console/keys.h"
#include "console/screen_layout.h"
#include "console/screen_numbers.h"
#include "engine/read.h"
#include "image/image_file.h"
#include "image/image_origin.h"
#include "image/job_log.h"
#include "image/place_image.h"
#include "platform/dosfs.h"
#include "platform/host.h"
#include "screens/parameter_screen.h"
#include "screens/query_screen.h"
#include "screens/screen_job_log.h"
#include "screens/transfer_screen.h"
#include "screens/write_questions.h"
#include "state/program_state.h"
#include "state/text_numbers.h"

using namespace texts;
using namespace layout;

namespace dos = platform::dos;

namespace {

// Defined further down, in the order the screen uses them.
void update_mem_read_parms();
int16_t draw_read_yes_no_screen(const PosOrigin* origin);
int16_t process_abandon_save();
int16_t write_file_to_disk(const PosOrigin* origin);
void draw_write_confirm_screen(int16_t field);

// The five fields of the save step; the parameters screen uses the first two.
const ScreenField kFields[5] = {
    {drive, 1, 1, target::kDrive.row, target::kDrive.col},
    {directory, 32, 3, target::kDirectory.row, target::kDirectory.col},
    {save_filename, 8, 6, save_step::kName.row, save_step::kName.col},
    {save_description, 32, 3, save_step::kDescription.row, save_step::kDescription.col},
    {save_remarks, 64, 3, save_step::kRemarks.row, save_step::kRemarks.col}};

const ScreenField& field_of(int16_t field) {
  return kFields[field >= 1 && field <= 4 ? field - 1 : 4];
}

void upper_case_drive() {
  drive[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0])));
}

void draw_fields(int16_t count, int16_t field_to_highlight) {
  upper_case_drive();
  for (int16_t i = 1; i <= count; ++i) {
    const ScreenField& f = field_of(i);
    dxprint(f.buffer, f.row, f.col, i == field_to_highlight ? kAttrReverse : kAttrNormal);
  }
  const ScreenField& current = field_of(field_to_highlight);
  locate_cursor(current.row, current.col);
  cursor_on();
}

void save_prompt() {
  clear_line(kPromptRow);
  paint_prompt(text(kTextSaveStepPrompt));
}

// Asks before an existing image is replaced: true = replace it.
bool replace_existing_file() {
  beep(1, 1);
  dxprint(text(kTextImageExists), kMessageRow, kTextCol, kAttrReverse);
  clear_window(kMenuRow, kFirstCol, kPromptRow, kLastCol);
  const int16_t yes =
      ask_two_choices([](int16_t c) { draw_write_confirm_screen(c); }, {false, false, false});
  clear_line(kMessageRow);
  clear_window(kMenuRow, kFirstCol, kPromptRow, kLastCol);
  return yes == 1;
}

// After a failed call on the temporary file: it, or its directory, is no longer there.
bool temp_file_gone() {
  const dos::Error why = dos::last_error();
  return why == dos::Error::kFileNotFound || why == dos::Error::kPathNotFound;
}

// The image put under `target` once its header is written: renamed when the temporary file
// lies on the same drive and file system, else copied through a scratch file beside the
// target; the temporary file is gone once the image is placed. 1 done, 0 after the message.
int16_t place_saved_image(const char* target, const char* cut_directory, bool same_drive) {
  char copy_path[64];  // the scratch file's name, for its messages
  const bool copy_named =
      dos_file_path(copy_path, sizeof copy_path, drive[0], cut_directory, image::kScreenScratch);
  const std::string temp_host = dos::host_path(temp_file_buf);
  const std::string target_host = dos::host_path(target);
  if (temp_host.empty() || target_host.empty()) {
    file_error(kTextCannotPlace, target);
    return 0;
  }
  const platform::Placed placed =
      image::place_image(image::ImageSource::temporary_file(temp_host, same_drive),
                         {target_host, copy_named ? image::kScreenScratch : "", true});
  if (placed.ok()) return 1;
  dos::note_host_failure(placed.err);
  if (placed.step == platform::PlaceStep::kCreateScratch && !copy_named) {
    error(ErrorKind::kMessage, kTextCannotCreateImage);
    return 0;
  }
  // What the save step says of each step that failed, naming the file it concerns; the rename
  // (over a name that cannot be replaced, as a directory) is kTextCannotPlace of the target.
  struct Said {
    platform::PlaceStep step;
    int16_t text;
    const char* file;
  };
  const Said said[] = {{platform::PlaceStep::kCreateScratch, kTextCannotCreateImage, copy_path},
                       {platform::PlaceStep::kOpenSource, kTextCannotOpenTemp, temp_file_buf},
                       {platform::PlaceStep::kSourceLength, kTextNoLength, temp_file_buf},
                       {platform::PlaceStep::kReadSource, kTextTempReadFailed, temp_file_buf},
                       {platform::PlaceStep::kWriteScratch, kTextImageWriteFailed, copy_path},
                       {platform::PlaceStep::kSyncDirectory, kTextImageWriteFailed, target}};
  Said shown{placed.step, kTextCannotPlace, target};
  for (const Said& s : said)
    if (s.step == placed.step) shown = s;
  file_error(shown.text, shown.file);
  return 0;
}

// Where the save fields put the image: the name as typed with ".pos", in the directory as
// typed (blanks inside it belong to it). `made` is false when no path can be made of them.
struct SaveTarget {
  char name[sizeof save_filename];
  char cut_directory[sizeof directory];
  char path[64];
  bool made;
};

SaveTarget save_target() {
  SaveTarget t{};
  strip_off_excess(save_filename, t.name);
  strip_directory_field(directory, t.cut_directory);
  char file_name[sizeof t.name + 4];
  std::snprintf(file_name, sizeof file_name, "%s.pos", t.name);
  t.made = dos_file_path(t.path, sizeof t.path, drive[0], t.cut_directory, file_name);
  return t;
}

// Tells the sub-menu where the image went.
void announce_saved_image() {
  const SaveTarget t = save_target();
  if (t.made) set_menu_notice(text(kTextSavedAs), t.path, dos::host_path_as_named(t.path).c_str());
}

// ---- Parameters screen ----

// Directions 1 Left, 2 Right, 3 Up, 4 Down; returns the field that becomes current.
int16_t process_arrow_for_mr(Arrow direction, int16_t current_field) {
  if (direction == Arrow::kLeft || direction == Arrow::kRight) return current_field == 1 ? 2 : 1;
  beep(1, 1);
  return current_field;
}

void draw_updated_mr_screen(int16_t field_to_highlight) {
  draw_fields(2, field_to_highlight);
}

}  // namespace

void process_memory_read() {
  // An accepted memory allocation change stands in for the terminal's own figures.
  if (!show_figures(pos_mem_and_adr_change == 0, {target::kSize, target::kAdr, false, true}))
    return;
  upper_case_drive();
  dxprint(drive, target::kDrive.row, target::kDrive.col, kAttrReverse);
  dxprint(directory, target::kDirectory.row, target::kDirectory.col, kAttrNormal);
  draw_pos_info_window();
  if (platform::verify_read_setting()) show_read_twice_mark();
  update_mem_read_parms();
}

namespace {

// The parameters screen: drive and directory; F7 reads, F1 and Esc put the values back.
class ReadParmsScreen : public ParameterScreen {
 public:
  ReadParmsScreen()
      : ParameterScreen(kFields, FieldOwner::kReadParms,
                        {directory, transfer_size, transfer_start_adr, drive}) {}
  void paint(int16_t field) override { draw_updated_mr_screen(field); }
  FieldKey key(int key_code, int16_t& field) override {
    if (move_between_two(key_code, field, process_arrow_for_mr)) return FieldKey::kHandled;
    switch (key_code) {
      case key::kF7: {
        const int64_t started = job_clock_ms();
        bool read = false;
        PosOrigin origin;
        {
          const platform::TransferRunning running;
          read = input_file_from_app(platform::verify_read_setting(), &origin) == 1;
        }
        const int64_t took = job_clock_ms() - started;
        const char* proof = platform::verify_read_setting() ? "verified read" : "none";
        ScreenJobEnd end;
        end.proof = proof;
        if (!read) {
          end.outcome = "failed";
          log_screen_transfer("read", took, end, 0, nullptr);
          return FieldKey::kLeave;
        }
        clear_window(kBelowFieldsTop, kFirstCol, kWorkBottom, kLastCol);
        const bool saved = get_file_info_and_save(&origin) == 1;
        log_screen_transfer("read", took, end, static_cast<uint64_t>(kb_of(transfer_size)) * 1024,
                            saved ? save_target().path : nullptr);
        return FieldKey::kLeave;
      }
      case key::kF1:
      case key::kEsc:
        put_back();
        return FieldKey::kLeave;
      default:
        return FieldKey::kEdit;
    }
  }
};

// The read-parameters screen: drive and directory, F7 reads, F1/Esc leaves.
void update_mem_read_parms() {
  ReadParmsScreen screen;
  run_field_screen(screen);
}

// ---- Save step ----

int16_t process_arrow_for_mr_rpm5(Arrow direction, int16_t current_field) {
  switch (direction) {
    case Arrow::kLeft:
    case Arrow::kRight:
      if (current_field == 1 || current_field == 2) return current_field == 1 ? 2 : 1;
      beep(1, 1);
      return current_field;
    case Arrow::kUp:
      return current_field == 1 ? 5 : static_cast<int16_t>(current_field - 1);
    case Arrow::kDown:
      break;
  }
  return current_field == 5 ? 1 : static_cast<int16_t>(current_field + 1);
}

void draw_updated_mr_rpm5_screen(int16_t field_to_highlight) {
  draw_fields(5, field_to_highlight);
}

// The save step: name, description and remarks; F7 asks and saves, F1 and Esc ask whether to
// abandon the image.
class SaveScreen : public FieldScreen {
 public:
  explicit SaveScreen(const PosOrigin* origin)
      : FieldScreen(kFields, FieldOwner::kSaveStep), origin_(origin) {}
  int16_t saved = 0;  // 1 when the image was saved

  void paint(int16_t field) override { draw_updated_mr_rpm5_screen(field); }
  int16_t after_edit(int16_t field, bool /*opening*/) override {
    return process_arrow_for_mr_rpm5(Arrow::kDown, field);
  }
  void opening_edit_left() override { paint(1); }
  FieldKey key(int key_code, int16_t& field) override {
    switch (key_code) {
      case key::kLeft:
      case key::kRight:
        field = process_arrow_for_mr_rpm5(Arrow::kLeft, field);
        paint(field);
        return FieldKey::kHandled;
      case key::kUp:
        field = process_arrow_for_mr_rpm5(Arrow::kUp, field);
        paint(field);
        return FieldKey::kHandled;
      case key::kDown:
      case key::kEnter:
        field = process_arrow_for_mr_rpm5(Arrow::kDown, field);
        paint(field);
        return FieldKey::kHandled;
      case key::kF7:
        if (draw_read_yes_no_screen(origin_) == 1) {
          announce_saved_image();
          saved = 1;
          return FieldKey::kLeave;
        }
        save_prompt();
        paint(field);
        return FieldKey::kHandled;
      case key::kF1:
      case key::kEsc:
        beep(1, 1);
        if (process_abandon_save() == 1) {
          _kill(temp_file_buf);
          return FieldKey::kLeave;
        }
        save_prompt();
        return FieldKey::kHandled;
      default:
        return FieldKey::kEdit;
    }
  }

 private:
  const PosOrigin* origin_;  // the read's, for the image's header; nullptr for none
};

}  // namespace

int16_t get_file_info_and_save(const PosOrigin* origin) {
  // The temporary file lies where the upload put it.
  std::memcpy(original_drive, drive, sizeof drive);
  std::memcpy(original_dir, directory, sizeof directory);

  // Every save starts with empty fields.
  std::memset(save_filename, ' ', sizeof save_filename - 1);
  std::memset(save_description, ' ', sizeof save_description - 1);
  std::memset(save_remarks, ' ', sizeof save_remarks - 1);

  clear_line(kPromptRow);
  clear_line(target::kFieldsRow);
  dxprint(text(kTextDrive), target::kDriveLabel.row, target::kDriveLabel.col, kAttrNormal);
  dxprint(text(kTextDirectory), target::kDirectoryLabel.row, target::kDirectoryLabel.col,
          kAttrNormal);
  paint_prompt(text(kTextSaveStepPrompt));
  dxprint(text(kTextFileName), save_step::kNameLabel.row, save_step::kNameLabel.col, kAttrNormal);
  upper_case_drive();
  dxprint(drive, target::kDrive.row, target::kDrive.col, kAttrReverse);
  dxprint(directory, target::kDirectory.row, target::kDirectory.col, kAttrNormal);
  dxprint(text(kTextDescription), save_step::kDescriptionLabel.row,
          save_step::kDescriptionLabel.col, kAttrNormal);
  dxprint(text(kTextRemarks), save_step::kRemarksLabel.row, save_step::kRemarksLabel.col,
          kAttrNormal);
  dxprint("RPM5", kInfoRow, kScreenIdCol, kAttrNormal);

  // The date of saving is the day the save step began.
  const platform::Date today = dos::today();
  std::snprintf(save_date, sizeof save_date, "%02u/%02u/%u",
                static_cast<unsigned>(today.month) % 100u, static_cast<unsigned>(today.day) % 100u,
                static_cast<unsigned>(today.year) % 10000u);

  SaveScreen screen(origin);
  run_field_screen(screen);
  return screen.saved;
}

namespace {

// Write / do not write: 1 written, 0 not.
int16_t draw_read_yes_no_screen(const PosOrigin* origin) {
  const int16_t yes =
      ask_two_choices([](int16_t c) { draw_screen(kScreenSaveQuestion, c); }, {true, true, false});
  if (yes == 1) return write_file_to_disk(origin);
  clear_window(kMenuRow, kFirstCol, kPromptRow, kLastCol);
  return 0;
}

// Abandon the save? 1 abandon, 0 go on.
int16_t process_abandon_save() {
  beep(1, 1);
  dxprint(text(kTextNotSaved), kMessageRow, kTextCol, kAttrReverse);
  clear_window(kMenuRow, kFirstCol, kPromptRow, kLastCol);
  const int16_t abandon =
      ask_two_choices([](int16_t c) { draw_override_screen(3, c); }, {true, true, false});
  clear_line(kMessageRow);
  clear_window(kMenuRow, kFirstCol, kPromptRow, kLastCol);
  return abandon;
}

// The replace-the-existing-file question with choice `field` (1 or 2) highlighted.
void draw_write_confirm_screen(int16_t field) {
  const char* replace = text(kTextYesReplace);
  dxprint(replace, kMenuRow, kTextCol, field == 1 ? kAttrReverse : kAttrNormal);
  dxprint(text(kTextNoKeep), kMenuRow, kTextCol + static_cast<int>(std::strlen(replace)) + kItemGap,
          field == 2 ? kAttrReverse : kAttrNormal);
  dxprint(text(kTextReplaceQuestion), kPromptRow, kTextCol, kAttrNormal);
}

// Header into the temporary file, then the file placed under its final name: 1 done, 0 not.
// `origin`: the read's, for the header; nullptr for none.
int16_t write_file_to_disk(const PosOrigin* origin) {
  upper_case_drive();
  const SaveTarget t = save_target();
  // A blank name would make a file called ".pos"; no file system the image belongs on takes it.
  // A separator or a drive colon would put the image outside the directory chosen.
  if (t.name[0] == '\0' || std::strpbrk(t.name, "/\\:") != nullptr || !t.made) {
    error(ErrorKind::kMessage, kTextCannotCreateImage);
    return 0;
  }
  const char* target = t.path;
  // Without the temporary file there is nothing to save, whatever the name.
  if (!dos::exists(temp_file_buf) && temp_file_gone()) {
    file_error(kTextTempFileGone, temp_file_buf);
    return 0;
  }
  // A directory that does not exist is said so before anything is asked or moved.
  char target_dir[sizeof t.cut_directory + 3];
  std::snprintf(target_dir, sizeof target_dir, "%c:%s", drive[0], t.cut_directory);
  if (!dos::directory_exists(target_dir)) {
    file_error(kTextNoSuchDirectory, target_dir, true);
    return 0;
  }
  const bool same_drive = std::toupper(static_cast<unsigned char>(original_drive[0])) == drive[0];
  if (dos::exists(target)) {
    if (!replace_existing_file()) return 0;
    // A read-only image stays, as DOS keeps it: it cannot be replaced on its drive, nor
    // created afresh from another; another name can be given.
    if (dos::read_only(target)) {
      error(ErrorKind::kMessage, same_drive ? kTextCannotPlace : kTextCannotCreateImage);
      return 0;
    }
  }

  const int temp = dos::open(temp_file_buf, dos::kReadWrite);
  if (temp < 0) {
    file_error(temp_file_gone() ? kTextTempFileGone : kTextCannotCreateImage, temp_file_buf);
    return 0;
  }
  uint8_t header[kPosHeaderLen];
  // Renamed in place, the file must be on disk first: a crash after the rename must not
  // leave a name over data that never got there. A copy is put on disk on its own.
  // The read that filled the temporary file records its origin in the header's filler.
  const bool built = build_pos_header_from_state(header);
  if (built && origin != nullptr) put_pos_origin(header, *origin);
  const bool written = built && dos::seek(temp, 0, 0) == 0 &&
                       dos::write(temp, header, sizeof header) == kPosHeaderLen &&
                       (!same_drive || dos::flush(temp));
  if (!dos::close(temp) || !written) {
    file_error(kTextImageWriteFailed, temp_file_buf);
    return 0;
  }

  return place_saved_image(target, t.cut_directory, same_drive);
}

}  // namespace
