// The frame every screen shares: title box, boxes, title row, prompt row and the error line.
#include "console/frame.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/attributes.h"
#include "console/beep.h"
#include "console/cells.h"
#include "console/cursor_and_drive.h"
#include "console/keys.h"
#include "console/screen_layout.h"
#include "console/screen_numbers.h"
#include "platform/dosfs.h"
#include "platform/host.h"
#include "state/program_state.h"
#include "state/text_numbers.h"

using namespace texts;
using namespace layout;

namespace {

constexpr int kTitleWidth = 24;
constexpr int kNoticeWidth = 78;  // row 24 from column 2

constexpr int kDetailWidth = 71;  // row 25 from column 2, up to the gap before the screen id

// The title row: the program's name, its subtitle and the screen's title field.
constexpr int kSubtitleCol = 29, kScreenTitleCol = 57;

// The boxes of the frame: the title band (rows 2 to 4, the subtitle's box within it) and the
// box round the work area.
struct Box {
  int top, left, bottom, right, style;
};
constexpr Box kTitleBand{2, kFirstCol, 4, kLastCol, 9};
constexpr Box kSubtitleBox{2, 27, 4, 53, 15};
constexpr Box kWorkBox{kWorkTop - 1, kFirstCol, kWorkBottom + 1, kLastCol, 9};

// The title box shown at start until Enter.
constexpr Box kStartBox{6, 16, 16, 65, 3};
constexpr Place kStartTitle{8, 29}, kStartSubtitle{9, 29}, kStartPressEnter{18, 29};
constexpr Place kStartAbout[4] = {{11, 19}, {12, 30}, {13, 20}, {14, 31}};

void paint_box(const Box& b) {
  dbox(b.top, b.left, b.bottom, b.right, kAttrBlank, kAttrBlank, b.style);
}

// The word an operation leaves for the menu is kept in menu_notice, its lines as wide as
// rows 24 and 25 here.
static_assert(sizeof menu_notice.text == kNoticeWidth + 1);
static_assert(sizeof menu_notice.detail == kDetailWidth + 1);

// `text` cut to row 25's width: a longer one keeps its start up to ": " (the reason) and the
// end of the path, which names the file.
void fit_detail(const char* text, char (&line)[kDetailWidth + 1]) {
  const int n = static_cast<int>(std::strlen(text));
  if (n <= kDetailWidth) {
    std::snprintf(line, sizeof line, "%s", text);
    return;
  }
  const char* sep = std::strstr(text, ": ");
  int head = sep != nullptr ? static_cast<int>(sep - text) + 2 : 0;
  if (head > kDetailWidth / 2) head = 0;
  const int tail = kDetailWidth - head - 3;
  std::snprintf(line, sizeof line, "%.*s...%s", head, text, text + (n - tail));
}

constexpr const char* kScreenIds[kScreenCount] = {"(Null)", "MTU1", "RPM1", "RPM2", "RPM3", "RPM4",
                                                  "RPM5",   "RPM6", "RPM7", "CPM1", "WPM1", "WPM2",
                                                  "WPM4",   "WPM4", "WPM5", "SCP1"};

}  // namespace

void leave_program() {
  cls();
  locate_cursor(kTopRow, kFirstCol);
  cursor_on();
  platform::exit_program(0);
}

void set_menu_notice(const char* lead, const char* where, const char* host) {
  if (lead == nullptr) lead = "";
  if (where == nullptr) where = "";
  menu_notice.detail[0] = '\0';
  if (host != nullptr && host[0] != '\0') {
    const std::string line = std::string(lead) + " " + where + " (" + host + ")";
    if (line.size() <= kNoticeWidth) {
      std::memcpy(menu_notice.text, line.c_str(), line.size() + 1);
      return;
    }
    fit_detail(host, menu_notice.detail);
  }
  const std::size_t lead_len = strnlen(lead, kNoticeWidth);
  const std::size_t where_len = std::strlen(where);
  const std::size_t room = kNoticeWidth > lead_len + 1 ? kNoticeWidth - lead_len - 1 : 0;
  if (where_len <= room) {
    const std::string line = std::string(lead, lead_len) + " " + where;
    std::memcpy(menu_notice.text, line.c_str(), line.size() + 1);
    return;
  }
  // The end of a path names the file: its beginning gives way, and "..." says so.
  const std::size_t keep = room > 3 ? room - 3 : 0;
  std::snprintf(menu_notice.text, sizeof menu_notice.text, "%.*s ...%s", static_cast<int>(lead_len),
                lead, where + (where_len - keep));
}

void paint_prompt(const char* prompt) {
  // The kept prompt painted again needs no copy: copying it onto itself is undefined.
  if (prompt != sav_text)
    std::snprintf(sav_text, sizeof sav_text, "%s", prompt != nullptr ? prompt : "");
  dxprint(sav_text, kPromptRow, kTextCol, kAttrNormal);
}

void init_screen_ids() {
  for (int i = 0; i < kScreenCount; ++i) scr_id_ptr[i] = kScreenIds[i];
}

void draw_title_box() {
  paint_box(kStartBox);
  dxprint(text(kTextTitle), kStartTitle.row, kStartTitle.col, kAttrNormal);
  dxprint(text(kTextSubtitle), kStartSubtitle.row, kStartSubtitle.col, kAttrNormal);
  static constexpr int kAbout[4] = {kTextAbout1, kTextAbout2, kTextAbout3, kTextAbout4};
  for (int i = 0; i < 4; ++i)
    dxprint(text(kAbout[i]), kStartAbout[i].row, kStartAbout[i].col, kAttrNormal);
  dxprint(text(kTextPressEnter), kStartPressEnter.row, kStartPressEnter.col, kAttrNormal);
  beep(1, 1);
  for (int k; (k = wait_keeping_ctrl_c()) != key::kEnter;) {
    if (k == key::kCtrlC) leave_program();
    beep(1, 1);
  }
}

void draw_screen_frame() {
  cls();
  paint_box(kTitleBand);
  paint_box(kSubtitleBox);
  paint_box(kWorkBox);
}

void draw_screen_title(int16_t screen_id) {
  char title[kTitleWidth + 1] = "";
  const char* chosen = "";
  if (screen_id == kScreenMainMenu) {
    std::snprintf(title, sizeof title, "Version %s", version);
    chosen = title;
  } else if (screen_id >= kScreenSaveMenu && screen_id <= kScreenSaveQuestion) {
    chosen = text(kTextReadScreenTitle);
  } else if (screen_id == kScreenChangeMemory) {
    chosen = text(kTextChangeScreenTitle);
  } else if (screen_id >= kScreenWrite && screen_id <= kScreenWriting) {
    chosen = text(kTextWriteScreenTitle);
  } else if (screen_id == kScreenPort) {
    chosen = text(kTextPortScreenTitle);
  }
  // The title field ends at the last column: a longer title is cut to fit it.
  if (chosen != title) std::snprintf(title, sizeof title, "%s", chosen);
  dxprint(text(kTextTitle), kTitleRow, kTextCol, kAttrNormal);
  dxprint(text(kTextSubtitle), kTitleRow, kSubtitleCol, kAttrNormal);
  dxprint("                        ", kTitleRow, kScreenTitleCol, kAttrNormal);
  dxprint(title, kTitleRow, kScreenTitleCol, kAttrNormal);
}

void error(ErrorKind kind, int16_t error_number) {
  clear_line(kMessageRow);
  clear_window(kMenuRow, kFirstCol, kPromptRow, kLastCol);
  dxprint(text(kTextContinuePrompt), kPromptRow, kTextCol, kAttrNormal);
  if (kind == ErrorKind::kFatal) {
    char line[80];
    std::snprintf(line, sizeof line, "%s  %s", text(kTextFatalError), text(error_number));
    dxprint(line, kMessageRow, kFirstCol, kAttrReverse);
  } else {
    dxprint(text(error_number), kMessageRow, kTextCol, kAttrReverse);
  }
  beep(1, 1);
  wait_for_continue();
  if (kind == ErrorKind::kFatal) leave_program();
  clear_line(kMessageRow);
  clear_line(kPromptRow);
  dxprint(sav_text, kPromptRow, kTextCol, kAttrNormal);
}

void drop_menu_notice() {
  menu_notice.text[0] = '\0';
  menu_notice.detail[0] = '\0';
}

void show_menu_notice() {
  if (menu_notice.text[0] == '\0') return;
  clear_line(kMessageRow);
  dxprint(menu_notice.text, kMessageRow, kTextCol, kAttrReverse);
  if (menu_notice.detail[0] != '\0') dxprint(menu_notice.detail, kInfoRow, kTextCol, kAttrNormal);
  menu_notice.text[0] = '\0';
  menu_notice.shown = true;
}

// The notice stays until the next key.
void clear_menu_notice() {
  if (!menu_notice.shown) return;
  clear_line(kMessageRow);
  if (menu_notice.detail[0] != '\0') clear_window(kInfoRow, kFirstCol, kInfoRow, kInfoLastCol);
  menu_notice.detail[0] = '\0';
  menu_notice.shown = false;
}

void file_error(int16_t error_number, const char* dos_path, bool is_directory) {
  const std::string reason = platform::dos::last_error_reason();
  std::string dir(dos_path);
  if (!is_directory) {
    // The directory part: up to the last separator, else the drive (its current directory).
    const std::size_t sep = dir.find_last_of("\\/");
    if (sep != std::string::npos)
      dir.resize(sep == 0 || (sep == 2 && dir[1] == ':') ? sep + 1 : sep);
    else
      dir.resize(dir.size() >= 2 && dir[1] == ':' ? 2 : 0);
  }
  std::string detail;
  if (!platform::dos::directory_exists(dir)) {
    // The temporary file's own text already says that its directory may be gone.
    if (error_number != kTextTempFileGone) error_number = kTextNoSuchDirectory;
    detail = std::string(std::strerror(ENOENT)) + ": " + platform::dos::host_path_as_named(dir);
  } else {
    detail = reason + ": " + platform::dos::host_path_as_named(dos_path);
  }
  char line[kDetailWidth + 1];
  fit_detail(detail.c_str(), line);
  dxprint(line, kInfoRow, kTextCol, kAttrNormal);
  error(ErrorKind::kMessage, error_number);
  clear_window(kInfoRow, kFirstCol, kInfoRow, kInfoLastCol);
}
