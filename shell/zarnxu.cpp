// Start-up, the two menus, the error line and the way out.
#include "shell/zarnxu.h"

#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "console/keys.h"
#include "console/scrhndlr.h"
#include "console/textinit.h"
#include "operations/zarncm.h"
#include "operations/zarnmr.h"
#include "operations/zarnmw.h"
#include "operations/zarnps.h"
#include "platform/dosfs.h"
#include "platform/host.h"
#include "serial/xfercomm.h"
#include "shell/state.h"

#ifndef ZARNXU_VERSION
#define ZARNXU_VERSION "unknown"
#endif

namespace {

constexpr int kNormal = 7;
constexpr int kHighlight = 0x70;
constexpr int kTitleWidth = 24;
constexpr int kNoticeWidth = 78;  // row 24 from column 2

// The word an operation leaves for the menu; empty when there is none.
char menu_notice[kNoticeWidth + 1] = "";
bool notice_shown = false;

constexpr const char* kScreenIds[16] = {"(Null)", "MTU1", "RPM1", "RPM2", "RPM3", "RPM4",
                                        "RPM5",   "RPM6", "RPM7", "CPM1", "WPM1", "WPM2",
                                        "WPM4",   "WPM4", "WPM5", "SCP1"};

bool is_key(int k, char letter) {
  return k == letter || k == letter + ('a' - 'A');
}

void print_usage_and_leave() {
  std::printf("\n\n%s\n\n%s\n\n", "Too many variables passed", "USAGE: ZARNXU COM1");
  std::fflush(stdout);
  platform::exit_program(255);
}

// --help and --version answer on standard output before anything else happens.
void answer_info_option(const char* arg) {
  if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
    std::printf(
        "Usage: zarnxu [COM1|COM2]\n"
        "       zarnxu --info FILE.pos [FILE.pos ...]\n"
        "       zarnxu --compare A.pos B.pos\n"
        "       zarnxu --list-ports\n"
        "Copies the memory of a point-of-sale terminal over a serial line into image files\n"
        "(NAME.pos) and writes such files back into a terminal.\n"
        "\n"
        "  COM1, COM2   the serial port to open at start; its last character is the port digit\n"
        "  --info       show each image's header, its data length and the data's CRC-32;\n"
        "               status 1 when a file is not an image\n"
        "  --compare    list the 512-byte blocks in which two images differ, by address;\n"
        "               status 0 when none differ, 1 when some do, 2 on a non-image\n"
        "  --list-ports list the serial devices present and what COM1 and COM2 stand for\n"
        "  -h, --help   show this text and leave\n"
        "  --version    show the program's version and leave\n"
        "\n"
        "Settings: ZARNXU_COM1, ZARNXU_COM2 (tty of each port), ZARNXU_DRIVE_<letter>\n"
        "(host directory of a drive), ZARNXU_TRACE (log of the serial frames).\n"
        "The screen texts come from xuzarn.trn in the current directory, else from the copy\n"
        "installed with the program.\n");
  } else if (std::strcmp(arg, "--version") == 0) {
    std::printf("zarnxu %s\n", ZARNXU_VERSION);
  } else {
    return;
  }
  std::fflush(stdout);
  platform::exit_program(0);
}

// Paints one item of a menu row: highlighted or normal.
void paint_item(const char* item, int col, bool highlighted) {
  dxprint(item, 5, col, highlighted ? kHighlight : kNormal);
}

// A two-item menu row: the second item two blank columns after the first.
void paint_two_items(int first, int second, int16_t highlighted) {
  const char* a = text(first);
  paint_item(a, 2, highlighted == 1);
  paint_item(text(second), static_cast<int>(std::strlen(a)) + 4, highlighted == 2);
}

void draw_main_menu(int16_t item) {
  draw_screen_title(1);
  if (item < 1 || item > 4) return;
  static constexpr int kItems[4] = {9, 11, 13, 17};
  static constexpr int kCols[4] = {2, 12, 25, 42};
  static constexpr int kPrompts[4] = {10, 12, 15, 18};
  for (int i = 0; i < 4; ++i) paint_item(text(kItems[i]), kCols[i], item == i + 1);
  paint_prompt(text(kPrompts[item - 1]));
}

void draw_sub_menu(int16_t item) {
  draw_screen_title(2);
  if (item < 1 || item > 2) return;
  paint_two_items(9, 22, item);
  paint_prompt(text(item == 1 ? 10 : 23));
}

[[noreturn]] void leave_program() {
  cls();
  locate_cursor(1, 1);
  cursor_on();
  platform::exit_program(0);
}

// One operation from the menu: its screen, the operation, then the menu again, with the
// word the operation left for it.
void run_operation(int16_t op_screen, void (*op)(), int16_t menu_screen, int16_t item) {
  menu_notice[0] = '\0';
  draw_screen(op_screen, 0);
  op();
  clear_window(8, 1, 22, 80);
  draw_screen(menu_screen, item);
  if (menu_notice[0] != '\0') {
    clear_line(24);
    dxprint(menu_notice, 24, 2, kHighlight);
    menu_notice[0] = '\0';
    notice_shown = true;
  }
}

// The notice stays until the next key.
void clear_menu_notice() {
  if (!notice_shown) return;
  clear_line(24);
  notice_shown = false;
}

}  // namespace

MenuActions menu_actions = {process_memory_read, process_change_memory, process_memory_write,
                            process_com_port, check_com_port};

void set_menu_notice(const char* lead, const char* where) {
  if (lead == nullptr) lead = "";
  if (where == nullptr) where = "";
  const std::size_t lead_len = strnlen(lead, kNoticeWidth);
  const std::size_t where_len = std::strlen(where);
  const std::size_t room = kNoticeWidth > lead_len + 1 ? kNoticeWidth - lead_len - 1 : 0;
  if (where_len <= room) {
    std::snprintf(menu_notice, sizeof menu_notice, "%s %s", lead, where);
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
  dxprint(sav_text, 6, 2, kNormal);
}

// The platform keeps what the program must give back (the terminal's settings, and the
// serial device's once a port is open) from the moment it takes them over, and its exit
// path puts them back on every way out; nothing is left to take here.
void save_int_vectors() {}

void restore_int_vectors() {
  platform::run_exit_hooks();
}

void init_screen_ids() {
  for (int i = 0; i < 16; ++i) scr_id_ptr[i] = kScreenIds[i];
}

void draw_title_box() {
  dbox(6, 16, 16, 65, 3, 3, 3);
  dxprint(text(1), 8, 29, kNormal);
  dxprint(text(2), 9, 29, kNormal);
  dxprint(text(3), 11, 19, kNormal);
  dxprint(text(4), 12, 30, kNormal);
  dxprint(text(5), 13, 20, kNormal);
  dxprint(text(6), 14, 31, kNormal);
  dxprint(text(7), 18, 29, kNormal);
  beep(1, 1);
  while (wait() != key::kEnter) beep(1, 1);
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
  if (screen_id == 1) {
    std::snprintf(title, sizeof title, "Version %s", version);
    chosen = title;
  } else if (screen_id >= 2 && screen_id <= 7) {
    chosen = text(19);
  } else if (screen_id == 9) {
    chosen = text(54);
  } else if (screen_id >= 10 && screen_id <= 13) {
    chosen = text(55);
  } else if (screen_id == 15) {
    chosen = text(14);
  }
  // The title field ends at the last column: a longer title is cut to fit it.
  if (chosen != title) std::snprintf(title, sizeof title, "%s", chosen);
  dxprint(text(1), 3, 2, kNormal);
  dxprint(text(2), 3, 29, kNormal);
  dxprint("                        ", 3, 57, kNormal);
  dxprint(title, 3, 57, kNormal);
}

void draw_screen(int16_t screen_no, int16_t field_to_highlight) {
  clear_line(5);
  clear_line(6);
  cursor_off();
  if (screen_no == 1)
    draw_main_menu(field_to_highlight);
  else if (screen_no == 2)
    draw_sub_menu(field_to_highlight);
  else
    draw_operation_screen(screen_no, field_to_highlight);
  if (screen_no >= 0 && screen_no < 16) dxprint(scr_id_ptr[screen_no], 25, 74, kNormal);
}

int16_t process_arrow(int16_t screen_id, int16_t field_currently_highlighted, int16_t direction) {
  const int16_t n = screen_id == 1 ? 4 : (screen_id == 2 || screen_id == 7) ? 2 : 3;
  if (direction == 1)
    return field_currently_highlighted == 1 ? n
                                            : static_cast<int16_t>(field_currently_highlighted - 1);
  if (direction == 2)
    return field_currently_highlighted == n ? 1
                                            : static_cast<int16_t>(field_currently_highlighted + 1);
  return field_currently_highlighted;
}

void error(int16_t error_type, int16_t error_number) {
  clear_line(24);
  clear_window(5, 1, 6, 80);
  dxprint(text(35), 6, 2, kNormal);
  if (error_type == 1) {
    char line[80];
    std::snprintf(line, sizeof line, "%s  %s", text(56), text(error_number));
    dxprint(line, 24, 1, kHighlight);
  } else {
    dxprint(text(error_number), 24, 2, kHighlight);
  }
  beep(1, 1);
  while (wait() != key::kF8) beep(1, 1);
  if (error_type == 1) leave_program();
  clear_line(24);
  clear_line(6);
  dxprint(sav_text, 6, 2, kNormal);
}

void selection_process() {
  int key_code = wait();
  int16_t screen_id = 1;
  int16_t current = 1;
  for (;;) {
    bool valid_key = true;
    // Hotkeys and Enter alike: run item `item` of the screen shown.
    auto run_item = [&](int16_t item) {
      current = item;
      if (screen_id == 1) {
        switch (item) {
          case 1:
            screen_id = 2;
            current = 1;
            draw_screen(2, 1);
            break;
          case 2:
            run_operation(10, menu_actions.memory_write, 1, 2);
            break;
          case 3:
            run_operation(15, menu_actions.com_port_setting, 1, 3);
            break;
          default:
            leave_program();
        }
      } else if (item == 1) {
        run_operation(3, menu_actions.memory_read, 2, 1);
      } else {
        run_operation(9, menu_actions.change_memory, 2, 2);
      }
    };

    switch (key_code) {
      case key::kLeft:
      case key::kCtrlS:
        current = process_arrow(screen_id, current, 1);
        draw_screen(screen_id, current);
        break;
      case key::kRight:
      case key::kCtrlD:
        current = process_arrow(screen_id, current, 2);
        draw_screen(screen_id, current);
        break;
      case key::kEnter:
      case key::kDown:
        run_item(current);
        break;
      case key::kEsc:
      case key::kUp:
      case key::kF1:
        clear_window(8, 1, 22, 80);
        if (screen_id == 1) {
          valid_key = false;
        } else {
          screen_id = 1;
          current = 1;
          draw_screen(1, 1);
        }
        break;
      default:
        if (is_key(key_code, 'S')) {
          run_item(1);
        } else if (is_key(key_code, 'R') && screen_id == 1) {
          run_item(2);
        } else if (is_key(key_code, 'C')) {
          run_item(screen_id == 1 ? 3 : 2);
        } else if (is_key(key_code, 'E')) {
          if (screen_id == 1) leave_program();
          screen_id = 1;
          current = 1;
          draw_screen(1, 1);
        } else {
          valid_key = false;
        }
    }
    if (!valid_key) beep(1, 1);
    key_code = wait();
    clear_menu_notice();
  }
}

void zarnxu_main(int argc, char** argv) {
  std::snprintf(version, sizeof version, "%s", "3.02");
  if (argc > 2) print_usage_and_leave();
  if (argc == 2) answer_info_option(argv[1]);
  platform::dos::init_drives();

  pos_mem_and_adr_change = 0;
  operation = 2;
  save_int_vectors();
  comms_var_init();
  cls();
  cursor_off();
  init_zarn_xfer_text();
  init_screen_ids();
  init_parms();
  draw_title_box();
  draw_screen_frame();
  draw_screen_title(1);
  draw_screen(1, 1);

  if (argc == 2) {
    // The last character of the argument names the port: COM2 gives 2.
    const std::size_t len = std::strlen(argv[1]);
    com_port[0] = len > 0 ? argv[1][len - 1] : '\0';
    com_port[1] = '\0';
    if (menu_actions.open_com_port(com_port) == 0) {
      draw_screen(15, 0);
      menu_actions.com_port_setting();
      clear_window(8, 1, 22, 80);
      draw_screen_title(1);
      draw_screen(1, 1);
    }
  }
  selection_process();
}
