// Start-up, the two menus and the way out.
#include "app/menus.h"

#include <cstdio>
#include <cstring>

#include "cli/commands.h"
#include "console/beep.h"
#include "console/cursor_and_drive.h"
#include "console/draw_screen.h"
#include "console/frame.h"
#include "console/keys.h"
#include "console/screen_layout.h"
#include "console/screen_numbers.h"
#include "console/text_table.h"
#include "line/framing.h"
#include "platform/dosfs.h"
#include "platform/host.h"
#include "screens/memory_change.h"
#include "screens/port_screen.h"
#include "screens/read_screen.h"
#include "screens/transfer_messages.h"
#include "screens/write_screen.h"
#include "state/exchange_modes.h"
#include "state/program_state.h"

#ifndef ZARNXU_VERSION
#define ZARNXU_VERSION "unknown"
#endif

namespace {

bool is_key(int k, char letter) {
  return k == letter || k == letter + ('a' - 'A');
}

// A refused command line is answered on standard error, as the shell tools' usage is.
void print_usage_and_leave() {
  std::fprintf(stderr, "\n\n%s\n\n%s\n\n", "Too many variables passed", "USAGE: ZARNXU COM1");
  platform::exit_program(255);
}

// An argument that looks like an option but is none would otherwise be taken for a port
// (its last character), and a typo would open the port screen instead of saying so.
void refuse_unknown_option(const char* arg) {
  if (arg[0] != '-') return;
  std::fprintf(stderr, "zarnxu: unknown option %s; try zarnxu --help\n", arg);
  platform::exit_program(2);
}

// --help and --version answer on standard output before anything else happens.
void answer_info_option(const char* arg) {
  if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
    std::printf(
        "Usage: zarnxu [--profile NAME] [COM1|COM2]\n"
        "       zarnxu --info FILE.pos [FILE.pos ...]\n"
        "       zarnxu --compare A.pos B.pos\n"
        "       zarnxu --list-ports\n"
        "%s"
        "Copies the memory of a point-of-sale terminal over a serial line into image\n"
        "files (NAME.pos) and writes such files back into a terminal.\n"
        "\n"
        "  COM1, COM2   the port to open at start (its last character is the port digit)\n"
        "  --info       show each image's header, its data length and the data's CRC-32;\n"
        "               status 3 when a file is not a whole image\n"
        "  --compare    pair two images' 512-byte blocks by terminal address: those that\n"
        "               differ, then the ranges only one holds; status 0 when they hold\n"
        "               the same data at the same addresses, 1 when not, 3 on a non-image\n"
        "  --list-ports list the serial devices present and what COM1 and COM2 stand for\n"
        "  -h, --help   show this text and leave\n"
        "  --version    show the program's version and leave\n"
        "\n"
        "Settings: ZARNXU_COM1, ZARNXU_COM2 (tty of each port), ZARNXU_DRIVE_<letter>\n"
        "(host directory of a drive), ZARNXU_TRACE (log of the serial frames).\n"
        "The screen texts come from xuzarn.trn in the current directory, else from the\n"
        "copy installed with the program.\n"
        "\n"
        "Commands (zarnxu COMMAND --help for each; none takes over the terminal):\n"
        "  read, write, verify  a transfer from the shell, with progress on standard\n"
        "               error (--json: JSON Lines on standard output, -q: errors only,\n"
        "               -v: every frame); short forms -p PORT, -o FILE, -i FILE, -y, -f\n"
        "  info, compare, ports  as --info, --compare and --list-ports (- for a file is\n"
        "               standard input)\n"
        "  log          the job log of every transfer, newest last\n"
        "  images       the images of directories with their origin, newest first\n"
        "  config       the settings in force and where each came from\n"
        "ZARNXU_PORT is the commands' default port. The settings file\n"
        "$XDG_CONFIG_HOME/zarnxu/config (default ~/.config/zarnxu/config) gives what the\n"
        "environment leaves unset: its [default] section, and [profile NAME] chosen by\n"
        "--profile NAME (before the port, or after a command) or $ZARNXU_PROFILE.\n"
        "\n"
        "%s",
        kCliCommandsUsage, cli_status::table_text().c_str());
  } else if (std::strcmp(arg, "--version") == 0) {
    std::printf("zarnxu %s\n", ZARNXU_VERSION);
  } else {
    return;
  }
  std::fflush(stdout);
  platform::exit_program(0);
}

// One operation from the menu: its screen, the operation, then the menu again, with the
// word the operation left for it.
void run_operation(int16_t op_screen, void (*op)(), int16_t menu_screen, int16_t item) {
  drop_menu_notice();
  draw_screen(op_screen, 0);
  op();
  clear_window(layout::kWorkTop, layout::kFirstCol, layout::kWorkBottom, layout::kLastCol);
  draw_screen(menu_screen, item);
  show_menu_notice();
}

}  // namespace

extern const MenuActions kMenuActions = {process_memory_read, process_change_memory,
                                         process_memory_write, process_com_port, check_com_port};

namespace {

// The platform keeps what the program must give back (the terminal's settings, and the
// serial device's once a port is open) from the moment it takes them over, and its exit
// path puts them back on every way out; nothing is left to take here.
void save_int_vectors() {}

}  // namespace

int16_t process_arrow(int16_t screen_id, int16_t field_currently_highlighted, Arrow direction) {
  const int16_t n = screen_id == kScreenMainMenu                                         ? 4
                    : (screen_id == kScreenSaveMenu || screen_id == kScreenSaveQuestion) ? 2
                                                                                         : 3;
  if (direction == Arrow::kLeft)
    return field_currently_highlighted == 1 ? n
                                            : static_cast<int16_t>(field_currently_highlighted - 1);
  if (direction == Arrow::kRight)
    return field_currently_highlighted == n ? 1
                                            : static_cast<int16_t>(field_currently_highlighted + 1);
  return field_currently_highlighted;
}

void selection_process(const MenuActions& actions) {
  int key_code = wait_keeping_ctrl_c();
  int16_t screen_id = kScreenMainMenu;
  int16_t current = 1;
  for (;;) {
    bool valid_key = true;
    // Hotkeys and Enter alike: run item `item` of the screen shown.
    auto run_item = [&](int16_t item) {
      current = item;
      if (screen_id == kScreenMainMenu) {
        switch (item) {
          case 1:
            screen_id = kScreenSaveMenu;
            current = 1;
            draw_screen(kScreenSaveMenu, 1);
            break;
          case 2:
            run_operation(kScreenWrite, actions.memory_write, kScreenMainMenu, 2);
            break;
          case 3:
            run_operation(kScreenPort, actions.com_port_setting, kScreenMainMenu, 3);
            break;
          default:
            leave_program();
        }
      } else if (item == 1) {
        run_operation(kScreenReadParms, actions.memory_read, kScreenSaveMenu, 1);
      } else {
        run_operation(kScreenChangeMemory, actions.change_memory, kScreenSaveMenu, 2);
      }
    };

    // Ctrl-C is the Exit item on the main menu and Esc on the save menu.
    if (key_code == key::kCtrlC) {
      if (screen_id == kScreenMainMenu) leave_program();
      key_code = key::kEsc;
    }
    switch (key_code) {
      case key::kLeft:
      case key::kCtrlS:
        current = process_arrow(screen_id, current, Arrow::kLeft);
        draw_screen(screen_id, current);
        break;
      case key::kRight:
      case key::kCtrlD:
        current = process_arrow(screen_id, current, Arrow::kRight);
        draw_screen(screen_id, current);
        break;
      case key::kEnter:
      case key::kDown:
        run_item(current);
        break;
      case key::kEsc:
      case key::kUp:
      case key::kF1:
        clear_window(layout::kWorkTop, layout::kFirstCol, layout::kWorkBottom, layout::kLastCol);
        if (screen_id == kScreenMainMenu) {
          valid_key = false;
        } else {
          screen_id = kScreenMainMenu;
          current = 1;
          draw_screen(kScreenMainMenu, 1);
        }
        break;
      default:
        if (is_key(key_code, 'S')) {
          run_item(1);
        } else if (is_key(key_code, 'R') && screen_id == kScreenMainMenu) {
          run_item(2);
        } else if (is_key(key_code, 'C')) {
          run_item(screen_id == kScreenMainMenu ? 3 : 2);
        } else if (is_key(key_code, 'E')) {
          if (screen_id == kScreenMainMenu) leave_program();
          screen_id = kScreenMainMenu;
          current = 1;
          draw_screen(kScreenMainMenu, 1);
        } else {
          valid_key = false;
        }
    }
    if (!valid_key) beep(1, 1);
    key_code = wait_keeping_ctrl_c();
    clear_menu_notice();
  }
}

void zarnxu_main(int argc, char** argv, const MenuActions& actions) {
  std::snprintf(version, sizeof version, "%s", "3.02");
  if (argc > 2) print_usage_and_leave();
  if (argc == 2) {
    answer_info_option(argv[1]);
    refuse_unknown_option(argv[1]);
  }
  platform::dos::init_drives();

  pos_mem_and_adr_change = 0;
  operation = kExchangeRead;
  save_int_vectors();
  comms_var_init();
  cls();
  cursor_off();
  init_zarn_xfer_text();
  init_screen_ids();
  init_parms();
  draw_title_box();
  draw_screen_frame();
  draw_screen_title(kScreenMainMenu);
  draw_screen(kScreenMainMenu, 1);

  if (argc == 2) {
    // The last character of the argument names the port: COM2 gives 2, and one that is no
    // digit no port (0).
    const std::size_t len = std::strlen(argv[1]);
    const char last = len > 0 ? argv[1][len - 1] : '\0';
    com_port = last >= '0' && last <= '9' ? static_cast<int16_t>(last - '0') : 0;
    if (actions.open_com_port(com_port) == 0) {
      draw_screen(kScreenPort, 0);
      actions.com_port_setting();
      clear_window(layout::kWorkTop, layout::kFirstCol, layout::kWorkBottom, layout::kLastCol);
      draw_screen_title(kScreenMainMenu);
      draw_screen(kScreenMainMenu, 1);
    }
  }
  selection_process(actions);
}
