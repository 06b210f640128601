// The frame every screen shares: title box, boxes, title row, prompt row and the error line.
#include "console/zarnxu_frame.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/attributes.h"
#include "console/beep.h"
#include "console/keys.h"
#include "console/misc.h"
#include "console/screen_numbers.h"
#include "console/text_numbers.h"
#include "console/xferfunc_screen.h"
#include "platform/dosfs.h"
#include "platform/host.h"
#include "state/program_state.h"

using namespace texts;

namespace {

constexpr int kTitleWidth = 24;
constexpr int kNoticeWidth = 78;  // row 24 from column 2

constexpr int kDetailWidth = 71;  // row 25 from column 2, up to the gap before the screen id

// The word an operation leaves for the menu; empty when there is none. Its host path goes
// on row 25 when the word's own line has no room for it.
char menu_notice[kNoticeWidth + 1] = "";
char notice_detail[kDetailWidth + 1] = "";
bool notice_shown = false;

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
  locate_cursor(1, 1);
  cursor_on();
  platform::exit_program(0);
}

void set_menu_notice(const char* lead, const char* where, const char* host) {
  if (lead == nullptr) lead = "";
  if (where == nullptr) where = "";
  notice_detail[0] = '\0';
  if (host != nullptr && host[0] != '\0') {
    const std::string line = std::string(lead) + " " + where + " (" + host + ")";
    if (line.size() <= kNoticeWidth) {
      std::memcpy(menu_notice, line.c_str(), line.size() + 1);
      return;
    }
    fit_detail(host, notice_detail);
  }
  const std::size_t lead_len = strnlen(lead, kNoticeWidth);
  const std::size_t where_len = std::strlen(where);
  const std::size_t room = kNoticeWidth > lead_len + 1 ? kNoticeWidth - lead_len - 1 : 0;
  if (where_len <= room) {
    const std::string line = std::string(lead, lead_len) + " " + where;
    std::memcpy(menu_notice, line.c_str(), line.size() + 1);
    return;
  }
  // The end of a path names the file: its beginning gives way, and "..." says so.
  const std::size_t keep = room > 3 ? room - 3 : 0;
  std::snprintf(menu_notice, sizeof menu_notice, "%.*s ...%s", static_cast<int>(lead_len), lead,
                where + (where_len - keep));
}

void paint_prompt(const char* prompt) {
  // The kept prompt painted again needs no copy: copying it onto itself is undefined.
  if (prompt != sav_text)
    std::snprintf(sav_text, sizeof sav_text, "%s", prompt != nullptr ? prompt : "");
  dxprint(sav_text, 6, 2, kAttrNormal);
}

void init_screen_ids() {
  for (int i = 0; i < kScreenCount; ++i) scr_id_ptr[i] = kScreenIds[i];
}

void draw_title_box() {
  dbox(6, 16, 16, 65, 3, 3, 3);
  dxprint(text(kTextTitle), 8, 29, kAttrNormal);
  dxprint(text(kTextSubtitle), 9, 29, kAttrNormal);
  dxprint(text(kTextAbout1), 11, 19, kAttrNormal);
  dxprint(text(kTextAbout2), 12, 30, kAttrNormal);
  dxprint(text(kTextAbout3), 13, 20, kAttrNormal);
  dxprint(text(kTextAbout4), 14, 31, kAttrNormal);
  dxprint(text(kTextPressEnter), 18, 29, kAttrNormal);
  beep(1, 1);
  for (int k; (k = wait_keeping_ctrl_c()) != key::kEnter;) {
    if (k == key::kCtrlC) leave_program();
    beep(1, 1);
  }
}

void draw_screen_frame() {
  cls();
  dbox(2, 1, 4, 80, 3, 3, 9);
  dbox(2, 27, 4, 53, 3, 3, 15);
  dbox(7, 1, 23, 80, 3, 3, 9);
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
  dxprint(text(kTextTitle), 3, 2, kAttrNormal);
  dxprint(text(kTextSubtitle), 3, 29, kAttrNormal);
  dxprint("                        ", 3, 57, kAttrNormal);
  dxprint(title, 3, 57, kAttrNormal);
}

void error(int16_t error_type, int16_t error_number) {
  clear_line(24);
  clear_window(5, 1, 6, 80);
  dxprint(text(kTextContinuePrompt), 6, 2, kAttrNormal);
  if (error_type == 1) {
    char line[80];
    std::snprintf(line, sizeof line, "%s  %s", text(kTextFatalError), text(error_number));
    dxprint(line, 24, 1, kAttrReverse);
  } else {
    dxprint(text(error_number), 24, 2, kAttrReverse);
  }
  beep(1, 1);
  wait_for_continue();
  if (error_type == 1) leave_program();
  clear_line(24);
  clear_line(6);
  dxprint(sav_text, 6, 2, kAttrNormal);
}

void drop_menu_notice() {
  menu_notice[0] = '\0';
  notice_detail[0] = '\0';
}

void show_menu_notice() {
  if (menu_notice[0] == '\0') return;
  clear_line(24);
  dxprint(menu_notice, 24, 2, kAttrReverse);
  if (notice_detail[0] != '\0') dxprint(notice_detail, 25, 2, kAttrNormal);
  menu_notice[0] = '\0';
  notice_shown = true;
}

// The notice stays until the next key.
void clear_menu_notice() {
  if (!notice_shown) return;
  clear_line(24);
  if (notice_detail[0] != '\0') clear_window(25, 1, 25, 73);
  notice_detail[0] = '\0';
  notice_shown = false;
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
  dxprint(line, 25, 2, kAttrNormal);
  error(2, error_number);
  clear_window(25, 1, 25, 73);
}
