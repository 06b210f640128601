// Serial port setting. A typed digit is checked and the port opened at once, so a wrong choice
// shows while the operator is still on the screen; F7 accepts, F1/Esc keeps the old port.
// Below the digit the serial devices present are listed with the port each stands for; PgUp
// and PgDn move through them, and F7 gives the highlighted one to the port of the digit.
#include "screens/port_screen.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "console/attributes.h"
#include "console/cells.h"
#include "console/cursor_and_drive.h"
#include "console/field_editor.h"
#include "console/frame.h"
#include "console/keys.h"
#include "console/screen_layout.h"
#include "line/framing.h"
#include "line/line.h"
#include "platform/screen.h"
#include "platform/serial_devices.h"
#include "screens/transfer_messages.h"
#include "state/program_state.h"

using namespace layout;

namespace {

// Defined further down, in the order the screen uses them.
void update_com_parms();
constexpr int kRow = port::kDigit.row, kCol = port::kDigit.col;
constexpr int16_t kDigits = 2;  // field editor class

// The list: a title row, device rows, then a row for each port whose device is not present,
// and the keys on the last row of the work area.
constexpr int kListTitleRow = 13, kFirstDeviceRow = 14, kLastListRow = 21, kListKeysRow = 22;
constexpr int kListWidth = 78;  // columns 2 to 79
constexpr int kListLastCol = kTextCol + kListWidth - 1;
constexpr int kMarkWidth = 9;  // "COM1 COM2"
constexpr int kPathWidth = 20;

// The device list: a cache of the last scan of the devices present (made again each time the
// screen opens, and for --list-ports), where the scan looks, and the screen's place in it.
struct PortList {
  char dev_root[platform::kDevicePathMax] = "";  // empty for this machine's own
  char sys_root[platform::kDevicePathMax] = "";
  platform::SerialDeviceList devices;
  int first_shown = 0;  // first device on the screen
  int selected = -1;    // highlighted device; -1 while the digit field has the operator
};
PortList g_port_list;

void load_devices() {
  PortList& l = g_port_list;
  platform::list_serial_devices(l.dev_root[0] != '\0' ? l.dev_root : platform::kDeviceRoot,
                                l.sys_root[0] != '\0' ? l.sys_root : platform::kSysfsRoot,
                                &l.devices);
  l.first_shown = 0;
  l.selected = -1;
}

// `path` in at most `width` columns: when it is longer its end is kept, after "...", since the
// end is what tells one device from another.
void fit_path(char* out, std::size_t size, const char* path, int width) {
  const int n = static_cast<int>(std::strlen(path));
  if (n <= width)
    std::snprintf(out, size, "%s", path);
  else
    std::snprintf(out, size, "...%s", path + (n - (width - 3)));
}

// The listed device each port stands for, -1 for none; found once for a whole list, since
// each look resolves the device paths.
using PortDevices = std::array<int, 2>;
// The device port 0 or 1 stands for: as the full screen's line has it (a device may have been
// chosen for this run), else, for a command, the setting.
const char* port_device(int16_t port) {
  const Line* line = Line::in_force_if_any();
  return line != nullptr ? line->device_path(port) : platform::default_com_device(port);
}

PortDevices port_devices() {
  return {platform::find_serial_device(g_port_list.devices, port_device(0)),
          platform::find_serial_device(g_port_list.devices, port_device(1))};
}

// Which ports a device stands for: "COM1", "COM2", "COM1 COM2" or "".
void port_marks(int device, const PortDevices& ports, char* out, std::size_t size) {
  const bool one = ports[0] == device;
  const bool two = ports[1] == device;
  std::snprintf(out, size, "%s%s%s", one ? "COM1" : "", one && two ? " " : "", two ? "COM2" : "");
}

void device_line(int device, const PortDevices& ports, char* line, std::size_t size) {
  const platform::SerialDeviceEntry& e = g_port_list.devices.devices[device];
  char marks[16], path[kListWidth + 1];
  port_marks(device, ports, marks, sizeof marks);
  fit_path(path, sizeof path, e.path, kListWidth - kMarkWidth - 1);
  int n = std::snprintf(line, size, "%-*s %-*s", kMarkWidth, marks, kPathWidth, path);
  if (n < 0 || n >= kListWidth - 2 || e.name[0] == '\0') return;
  // The adapter's name takes what is left of the row; a longer one ends in "...".
  const int room = kListWidth - n - 2;
  const int len = static_cast<int>(std::strlen(e.name));
  if (len <= room)
    std::snprintf(line + n, size - n, "  %s", e.name);
  else if (room > 3)
    std::snprintf(line + n, size - n, "  %.*s...", room - 3, e.name);
}

// Ports whose device is not among those listed get a row of their own at the bottom, marked
// when their device is not there at all.
int absent_ports(const PortDevices& devices, std::array<int16_t, 2>& ports) {
  int n = 0;
  for (int16_t p = 0; p < 2; ++p)
    if (devices[p] < 0) ports[n++] = p;
  return n;
}

void paint_list(int keys_text) {
  clear_window(kListTitleRow, kFirstCol, kListKeysRow, kLastCol);
  char line[kListWidth + 1];
  dxprint(text(kTextDevicesPresent), kListTitleRow, kTextCol, kAttrNormal);

  const PortDevices devices = port_devices();
  std::array<int16_t, 2> absent{};
  const int n_absent = absent_ports(devices, absent);
  const int rows = kLastListRow - n_absent - kFirstDeviceRow + 1;
  if (g_port_list.selected >= 0) {
    g_port_list.first_shown = std::min(g_port_list.first_shown, g_port_list.selected);
    g_port_list.first_shown = std::max(g_port_list.first_shown, g_port_list.selected - rows + 1);
  }
  const int last_shown = std::min(g_port_list.devices.count, g_port_list.first_shown + rows);
  // Where the window stands when not every device fits, and how many could not be listed.
  char where[48] = "";
  int w = 0;
  if (g_port_list.devices.count > rows)
    w = std::snprintf(where, sizeof where, "%d-%d/%d", g_port_list.first_shown + 1, last_shown,
                      g_port_list.devices.count);
  if (g_port_list.devices.not_listed > 0)
    std::snprintf(where + w, sizeof where - w, "%s%.20s %d", w > 0 ? "  " : "",
                  text(kTextNotListed), g_port_list.devices.not_listed);
  if (where[0] != '\0')
    dxprint(where, kListTitleRow, kListLastCol - static_cast<int>(std::strlen(where)), kAttrNormal);

  if (g_port_list.devices.count == 0)
    dxprint(text(kTextNoDevices), kFirstDeviceRow, kTextCol, kAttrNormal);
  for (int d = g_port_list.first_shown; d < last_shown; ++d) {
    device_line(d, devices, line, sizeof line);
    const int row = kFirstDeviceRow + d - g_port_list.first_shown;
    if (d == g_port_list.selected) {
      char padded[kListWidth + 1];
      std::snprintf(padded, sizeof padded, "%-*s", kListWidth, line);
      dxprint(padded, row, kTextCol, kAttrReverse);
    } else {
      dxprint(line, row, kTextCol, kAttrNormal);
    }
  }
  for (int i = 0; i < n_absent; ++i) {
    char path[kListWidth + 1], row_text[2 * kListWidth];
    const int row = kLastListRow - n_absent + 1 + i;
    const int room = kListWidth - kMarkWidth - 1 - 16;  // the note takes up to 16 columns
    const char* device = port_device(absent[i]);
    fit_path(path, sizeof path, device, room);
    std::snprintf(row_text, sizeof row_text, "COM%d%*s %s  %.14s", absent[i] + 1, kMarkWidth - 4,
                  "", path, platform::device_exists(device) ? "" : text(kTextNotPresent));
    dxprint(row_text, row, kTextCol, kAttrNormal);
  }
  if (g_port_list.devices.count > 0) dxprint(text(keys_text), kListKeysRow, kTextCol, kAttrNormal);
}

// The devices the ports stand for, as they are when the screen opens: Esc and F1 put them back.
struct ChosenDevices {
  char path[2][platform::kDevicePathMax];
  void take() {
    for (int16_t p = 0; p < 2; ++p)
      std::snprintf(path[p], sizeof path[p], "%s", Line::in_force().chosen_device(p));
  }
  void put_back() const {
    for (int16_t p = 0; p < 2; ++p) Line::in_force().choose_device(p, path[p]);
  }
};

// The highlighted device, if any, becomes the device of the port the digit names, for this
// run. The by-id link follows the adapter when it is plugged in again under another number.
void give_highlighted_device() {
  if (g_port_list.selected < 0 || (com_port != 1 && com_port != 2)) return;
  const platform::SerialDeviceEntry& e = g_port_list.devices.devices[g_port_list.selected];
  Line::in_force().choose_device(static_cast<int16_t>(com_port - 1),
                                 e.by_id[0] != '\0' ? e.by_id : e.path);
}

// PgUp and PgDn move the highlight through the list; false for any other key.
bool move_in_port_list(int key_code) {
  if (key_code == key::kPgDn) {
    if (g_port_list.devices.count > 0)
      g_port_list.selected = std::min(g_port_list.selected + 1, g_port_list.devices.count - 1);
  } else if (key_code == key::kPgUp) {
    if (g_port_list.selected >= 0) --g_port_list.selected;
  } else {
    return false;
  }
  paint_list(kTextPortListKeys);
  return true;
}

}  // namespace

void set_port_list_roots(const char* dev_root, const char* sys_root) {
  std::snprintf(g_port_list.dev_root, sizeof g_port_list.dev_root, "%s",
                dev_root != nullptr ? dev_root : "");
  std::snprintf(g_port_list.sys_root, sizeof g_port_list.sys_root, "%s",
                sys_root != nullptr ? sys_root : "");
}

namespace {

// A port that does not open on the port screen: rows 13 to 22 show the devices present while
// the message waits for F8, and are put back afterwards.
void report_port_failure(int16_t text_number) {
  platform::ScreenBuffer& screen = platform::screen();
  std::array<platform::Cell, (kListKeysRow - kListTitleRow + 1) * platform::kCols> kept;
  const auto from = screen.cells.begin() + (kListTitleRow - 1) * platform::kCols;
  std::copy(from, from + kept.size(), kept.begin());
  const platform::SerialDeviceList shown = g_port_list.devices;
  const int first = g_port_list.first_shown, selected = g_port_list.selected;

  load_devices();
  paint_list(kTextPortListKeys);
  error(ErrorKind::kMessage, text_number);

  g_port_list.devices = shown;
  g_port_list.first_shown = first;
  g_port_list.selected = selected;
  std::copy(kept.begin(), kept.end(), from);
  screen.dirty = true;
}

// The port screen opens the port itself, so that its failure shows the devices present beside
// its reason: 1 when it is open.
int16_t open_port_here(int16_t port_number) {
  return check_com_port(port_number, report_port_failure);
}

}  // namespace

int print_port_list() {
  load_devices();
  const PortDevices devices = port_devices();
  for (int d = 0; d < g_port_list.devices.count; ++d) {
    const platform::SerialDeviceEntry& e = g_port_list.devices.devices[d];
    char marks[16];
    port_marks(d, devices, marks, sizeof marks);
    // Columns for the eye, but no blanks at the end of a line.
    if (e.name[0] != '\0')
      std::printf("%-*s %-*s  %s  (%s)\n", kPathWidth, e.path, kMarkWidth, marks, e.name, e.by_id);
    else if (marks[0] != '\0')
      std::printf("%-*s %s\n", kPathWidth, e.path, marks);
    else
      std::printf("%s\n", e.path);
  }
  if (g_port_list.devices.count == 0) std::printf("no serial devices found\n");
  if (g_port_list.devices.not_listed > 0)
    std::printf("%d more serial devices present but not listed\n", g_port_list.devices.not_listed);
  for (int16_t p = 0; p < 2; ++p) {
    const char* device = port_device(p);
    std::printf("COM%d = %s%s\n", p + 1, device,
                devices[p] < 0 && !platform::device_exists(device) ? " (not present)" : "");
  }
  std::fflush(stdout);
  return 0;
}

namespace {

void draw_updated_ps_screen(const std::array<char, 2>& field) {
  dxprint(field.data(), kRow, kCol, kAttrReverse);
  locate_cursor(kRow, kCol);
  cursor_on();
}

}  // namespace

void process_com_port() {
  load_devices();
  paint_list(kTextPortListKeys);
  dxprint(port_digit(com_port).data(), kRow, kCol, kAttrReverse);
  update_com_parms();
}

std::array<char, 2> port_digit(int16_t port_number) {
  if (port_number < 0 || port_number > 9) return {' ', '\0'};
  return {static_cast<char>('0' + port_number), '\0'};
}

namespace {

void update_com_parms() {
  const int16_t opened_with = com_port;
  // The field's text; the port is its number (0 when it holds no digit, which no port has).
  std::array<char, 2> field = port_digit(com_port);
  const auto take_field = [&] {
    com_port = field[0] >= '0' && field[0] <= '9' ? static_cast<int16_t>(field[0] - '0') : 0;
  };
  const auto put_back = [&] {
    com_port = opened_with;
    field = port_digit(com_port);
  };
  ChosenDevices chosen_at_open;
  chosen_at_open.take();
  for (;;) {
    uint8_t leaving_key = 0;
    // Each edit starts afresh: a key that ended the previous edit is not handed on.
    const int16_t filled = update_cur_field_parm(field.data(), 1, 1, &leaving_key, 0, kDigits, kRow,
                                                 kCol, FieldOwner::kPort);
    take_field();
    if (filled == 1) {
      if (open_port_here(com_port) == 0) put_back();
      draw_updated_ps_screen(field);
      continue;
    }
    switch (leaving_key) {
      case key::kF7:
        give_highlighted_device();
        if (open_port_here(com_port) == 1) {
          clear_window(kBelowFieldsTop, kFirstCol, kWorkBottom, kLastCol);
          return;
        }
        put_back();
        chosen_at_open.put_back();
        g_port_list.selected = -1;
        paint_list(kTextPortListKeys);
        draw_updated_ps_screen(field);
        break;
      case key::kEsc:
      case key::kF1:
        put_back();
        chosen_at_open.put_back();
        return;
      default:  // Enter and the arrows change nothing here
        move_in_port_list(leaving_key);
        break;
    }
  }
}

}  // namespace
