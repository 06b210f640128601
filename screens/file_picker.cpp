// The file picker of the write screen. It keeps the names of a directory's image files
// (NAME.pos, at most eight characters before the dot, at least a header and 32 K of data long)
// and shows eight of them at a time, each line read from the file's header. Every entry keeps
// the name exactly as on disk, so SHOP1.POS and SHOP1.pos are two files, each read from itself.
// The list is in name order without regard to case; images it cannot read, or beyond the
// first 500, are left out and counted on row 24.
#include "screens/file_picker.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "console/attributes.h"
#include "console/beep.h"
#include "console/cells.h"
#include "console/cursor_and_drive.h"
#include "console/field_editor.h"
#include "console/frame.h"
#include "console/keys.h"
#include "console/screen_layout.h"
#include "image/image_file.h"
#include "platform/dosfs.h"
#include "state/program_state.h"
#include "state/text_numbers.h"

using namespace texts;
using namespace layout;

namespace dos = platform::dos;

namespace {

// Defined further down, in the order the screen uses them.
int16_t get_file_info(const char* file_name, char* target_info_buffer, char* target_date_buf,
                      int32_t* target_kb, uint32_t* target_start, char* target_remark_buf);
int16_t change_window(int16_t direction);

constexpr int kLines = 8;  // lines of the list window
constexpr int16_t kMaxFiles = 500;
// Shorter files cannot hold a header and the smallest memory image.
constexpr uint64_t kMinImageBytes = 0x8080;
constexpr std::size_t kLineLen = 76;  // of the 100-character rows

// True for NAME.pos (extension in any case) with a NAME of one to eight characters, no other
// dot and no backslash (which a path would take for a directory): the names the list holds
// and can open again.
bool listable_name(const char* name) {
  const char* dot = std::strchr(name, '.');
  if (dot == nullptr || dot == name || dot - name > 8) return false;
  if (std::memchr(name, '\\', static_cast<std::size_t>(dot - name)) != nullptr) return false;
  if (std::strlen(dot) != 4) return false;
  for (int i = 1; i < 4; ++i) {
    if (std::tolower(static_cast<unsigned char>(dot[i])) != "pos"[i - 1]) return false;
  }
  return true;
}

// `text` into row[at..at+width), blank-padded, up to its first zero byte.
void put_text(char* row, std::size_t at, std::size_t width, const char* text) {
  const std::size_t n = strnlen(text, width);
  std::memcpy(row + at, text, n);
}

void copy_row(int to, int from) {
  std::memcpy(file_info_buf[to], file_info_buf[from], sizeof file_info_buf[0]);
  std::memcpy(file_remark_buf[to], file_remark_buf[from], sizeof file_remark_buf[0]);
  std::memcpy(file_date_buf[to], file_date_buf[from], sizeof file_date_buf[0]);
  file_size[to] = file_size[from];
  file_start_adr[to] = file_start_adr[from];
}

// The entry's name as on disk, NAME.ext (13 bytes).
void exact_name(const pos_file_entry& e, char* out) {
  std::snprintf(out, 13, "%.8s.%.3s", e.file_name, e.file_ext);
}

int16_t load_line(int i) {
  char name[13];
  exact_name(pos_file_ptr->entry[window_start + i], name);
  return get_file_info(name, file_info[i], file_date[i], &file_size[i], &file_start_adr[i],
                       file_remarks[i]);
}

enum class HeaderRead { kRead, kCannotOpen, kBad };

// The header of an image of the directory, by its exact name; `info` may be null. Read only:
// listing an image never needs to write it, and read-only images are listed too.
HeaderRead read_listed_header(const char* exact, PosHeaderInfo* info) {
  char file_path[sizeof path + 16];
  std::snprintf(file_path, sizeof file_path, "%s%s", path, exact);
  const int handle = dos::open(file_path, dos::kRead);
  if (handle < 0) return HeaderRead::kCannotOpen;
  uint8_t header[kPosHeaderLen];
  const int16_t ok = read_pos_header(handle, header, info);
  dos::close(handle);
  return ok == 1 ? HeaderRead::kRead : HeaderRead::kBad;
}

int ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : static_cast<unsigned char>(c);
}

// Name order without regard to case; names equal that way (case twins) in byte order.
int compare_entries(const pos_file_entry& a, const pos_file_entry& b) {
  for (std::size_t i = 0;; ++i) {
    const int x = ascii_lower(a.file_name[i]), y = ascii_lower(b.file_name[i]);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) break;
  }
  const int exact = std::strcmp(a.file_name, b.file_name);
  return exact != 0 ? exact : std::strcmp(a.file_ext, b.file_ext);
}

// Puts NAME.ext into the sorted list; with 500 already there, the one that sorts last goes.
// False when an image was left out that way.
bool insert_sorted(const char* found) {
  pos_file_entry e{};
  const std::size_t name_len = static_cast<std::size_t>(std::strchr(found, '.') - found);
  std::memcpy(e.file_name, found, name_len);  // at most 8 characters
  std::memcpy(e.file_ext, found + name_len + 1, 3);
  pos_file_entry* list = pos_file_ptr->entry;
  int lo = 0, hi = file_count;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (compare_entries(list[mid], e) <= 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == kMaxFiles) return false;
  const bool full = file_count == kMaxFiles;
  const int moving = (full ? kMaxFiles - 1 : file_count) - lo;
  std::memmove(list + lo + 1, list + lo, static_cast<std::size_t>(moving) * sizeof e);
  list[lo] = e;
  if (!full) ++file_count;
  return !full;
}

// What a move may change, kept so that a move whose load fails can be undone.
struct WindowState {
  int16_t start, ptr, end;
  char* names[kLines];
  char info[10][100], remark[10][100], date[10][11];
  int32_t size[10];
  uint32_t start_adr[10];
};

void keep_window(WindowState& w) {
  w.start = window_start;
  w.ptr = window_ptr;
  w.end = window_end;
  std::memcpy(w.names, file_data_window, sizeof w.names);
  std::memcpy(w.info, file_info_buf, sizeof w.info);
  std::memcpy(w.remark, file_remark_buf, sizeof w.remark);
  std::memcpy(w.date, file_date_buf, sizeof w.date);
  std::memcpy(w.size, file_size, sizeof w.size);
  std::memcpy(w.start_adr, file_start_adr, sizeof w.start_adr);
}

void restore_window(const WindowState& w) {
  window_start = w.start;
  window_ptr = w.ptr;
  window_end = w.end;
  std::memcpy(file_data_window, w.names, sizeof w.names);
  std::memcpy(file_info_buf, w.info, sizeof w.info);
  std::memcpy(file_remark_buf, w.remark, sizeof w.remark);
  std::memcpy(file_date_buf, w.date, sizeof w.date);
  std::memcpy(file_size, w.size, sizeof w.size);
  std::memcpy(file_start_adr, w.start_adr, sizeof w.start_adr);
}

int16_t load_all_lines() {
  for (int i = 0; i < kLines && window_start + i < file_count; ++i) {
    if (load_line(i) == 0) return 0;
  }
  return 1;
}

int16_t highlighted_index() {
  return static_cast<int16_t>(window_start + window_ptr);
}

ListMove page_load_result(int16_t ok) {
  if (ok == 1) return ListMove::kDone;
  clear_window(kBelowFieldsTop, kFirstCol, kWorkBottom, kLastCol);
  return ListMove::kLoadFailed;
}

// Up or Down that scrolled the window.
ListMove scrolled(int16_t ok) {
  return ok == 1 ? ListMove::kDone : ListMove::kUndone;
}

ListMove move(int k);

}  // namespace

void paint_left_out() {
  if (files_left_out <= 0) return;
  char line[80];
  std::snprintf(line, sizeof line, "%d %s", files_left_out, text(kTextListLeftOut));
  dxprint(line, kMessageRow, kTextCol, kAttrNormal);
}

void forget_left_out() {
  if (files_left_out > 0) clear_line(kMessageRow);
  files_left_out = 0;
}

void highlighted_image_name(char* name) {
  exact_name(pos_file_ptr->entry[highlighted_index()], name);
}

namespace {

// One search step (match 1 = first) of the search `search_record` holds: 1 found, with NAME.EXT
// in `filename` (13 bytes), 0 none.
int16_t get_filename(const char* match_template, int16_t match, char* filename,
                     dos::FindRecord& search_record) {
  bool found =
      match == 1 ? dos::find_first(match_template, &search_record) : dos::find_next(&search_record);
  while (found && (search_record.size < kMinImageBytes || !listable_name(search_record.name)))
    found = dos::find_next(&search_record);
  if (!found) {
    dos::find_close(&search_record);
    return 0;
  }
  // A listable name has at most 8 + 1 + 3 characters.
  const std::size_t n = std::strlen(search_record.name);
  std::memcpy(filename, search_record.name, n + 1);
  return 1;
}

}  // namespace

int16_t get_pos_file_names() {
  forget_left_out();
  file_count = 0;
  for (int i = 0; i < 10; ++i) {
    file_info[i] = file_info_buf[i];
    file_remarks[i] = file_remark_buf[i];
    file_date[i] = file_date_buf[i];
  }
  char cut_directory[sizeof write_directory];
  strip_directory_field(write_directory, cut_directory);
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(write_drive[0])));
  if (cut_directory[0] == '\0') {
    // The current directory of the drive in the drive field, named as DOS names it: the drive
    // alone, so the listing and the opening of its files agree with where a read saved them.
    // Only whether it can be read matters: a name too long for the buffer still exists.
    char current[256];
    if (!dos::current_directory(letter - 'A', current, sizeof current) &&
        dos::last_error() != dos::Error::kPathTooLong) {
      const char drive_only[3] = {letter, ':', '\0'};
      file_error(kTextCannotReadDirectory, drive_only, true);
      return 0;
    }
    std::snprintf(path, sizeof path, "%c:", letter);
  } else if (std::strcmp(cut_directory, "\\") == 0) {
    std::snprintf(path, sizeof path, "%c:\\", letter);
  } else {
    // 32 characters of directory always fit.
    std::snprintf(path, sizeof path, "%c:%s\\", letter, cut_directory);
  }
  char pattern[sizeof path + 8];
  std::snprintf(pattern, sizeof pattern, "%s*.pos", path);

  // Every image of the directory is looked at, so that the 500 kept are the first in order.
  char found[13];
  int16_t match = 1;
  int unlisted = 0;
  dos::FindRecord search_record;  // kept from one search step to the next
  while (get_filename(pattern, match, found, search_record) == 1) {
    match = 2;
    // Quietly: the scan counts the images whose header cannot be read.
    if (read_listed_header(found, nullptr) != HeaderRead::kRead || !insert_sorted(found))
      ++unlisted;
  }
  files_left_out = static_cast<int16_t>(unlisted < 9999 ? unlisted : 9999);
  if (file_count == 0) {
    // A directory that is not there is not an empty one.
    if (!dos::directory_exists(path))
      file_error(kTextNoSuchDirectory, path, true);
    else
      error(ErrorKind::kMessage, kTextNoImages);
    paint_left_out();
    return 0;
  }
  paint_left_out();

  window_start = 0;
  window_ptr = 0;
  if (change_window(1) == 0) {
    clear_window(kBelowFieldsTop, kFirstCol, kWorkBottom, kLastCol);
    return 0;
  }
  return file_count;
}

namespace {

// Loads the window's lines as `direction` asks (1 scan, 2 first page, 3 scroll towards the
// start, 4 towards the end, 5 any jump): 1 done, 0 an image file could not be read.
int16_t change_window(int16_t direction) {
  for (int i = 0; i < kLines && window_start + i < file_count; ++i)
    file_data_window[i] = pos_file_ptr->entry[window_start + i].file_name;
  window_end =
      static_cast<int16_t>(window_start + kLines < file_count ? window_start + kLines : file_count);
  switch (direction) {
    case 2:  // with eight names or fewer the lines already hold all of them
      return file_count > kLines ? load_all_lines() : 1;
    case 3:
      for (int i = kLines - 1; i > 0; --i) copy_row(i, i - 1);
      return load_line(0);
    case 4:
      for (int i = 0; i < kLines - 1; ++i) copy_row(i, i + 1);
      return load_line(kLines - 1);
    default:
      return load_all_lines();
  }
}

// Reads one file's header into its line texts: 1 done, 0 after a message. `file_name` is the
// name as found on disk (NAME.ext); the line shows NAME.
int16_t get_file_info(const char* file_name, char* target_info_buffer, char* target_date_buf,
                      int32_t* target_kb, uint32_t* target_start, char* target_remark_buf) {
  char shown_name[13];
  std::snprintf(shown_name, sizeof shown_name, "%s", file_name);
  if (char* dot = std::strchr(shown_name, '.')) *dot = '\0';
  PosHeaderInfo info{};
  const HeaderRead read = read_listed_header(file_name, &info);
  if (read == HeaderRead::kCannotOpen) {
    char file_path[sizeof path + 16];
    std::snprintf(file_path, sizeof file_path, "%s%s", path, file_name);
    file_error(kTextCannotOpen, file_path);
    return 0;
  }
  if (read != HeaderRead::kRead) {
    error(ErrorKind::kMessage, kTextBadHeader);
    return 0;
  }
  std::snprintf(target_date_buf, 11, "%s", info.date);
  *target_kb = size_text_kb(info.size);
  *target_start = address_text_value(info.start_adr);
  std::snprintf(temp_buffer, sizeof temp_buffer, "%s", info.description);

  // Name, description, date, size and start address at fixed places, so that the size and the
  // address of every line stand in the same columns.
  std::memset(target_info_buffer, ' ', 100);
  put_text(target_info_buffer, 0, 12, shown_name);
  put_text(target_info_buffer, 12, 32, temp_buffer);
  put_text(target_info_buffer, 47, 10, info.date);
  put_text(target_info_buffer, layout::file_list::kSizeCol - kTextCol, 5, info.size);
  put_text(target_info_buffer, layout::file_list::kAdrCol - kTextCol, 6, info.start_adr);
  target_info_buffer[kLineLen] = '\0';

  std::memset(target_remark_buf, ' ', 100);
  put_text(target_remark_buf, 0, 12, shown_name);
  std::memcpy(target_remark_buf + 12, info.remarks, 64);
  target_remark_buf[kLineLen] = '\0';
  // A zero byte inside the remarks would end the line early; show it as a blank.
  for (std::size_t i = 12; i < kLineLen; ++i) {
    if (target_remark_buf[i] == '\0') target_remark_buf[i] = ' ';
  }
  return 1;
}

}  // namespace

ListMove move_in_file_list(int k) {
  WindowState before;
  keep_window(before);
  const ListMove result = move(k);
  if (result == ListMove::kLoadFailed || result == ListMove::kUndone) restore_window(before);
  return result;
}

namespace {

ListMove move(int k) {
  switch (k) {
    case key::kDown:
      if (highlighted_index() >= file_count - 1) {
        beep(1, 1);
        return ListMove::kDone;
      }
      if (window_ptr < kLines - 1) {
        ++window_ptr;
        return ListMove::kDone;
      }
      ++window_start;
      return scrolled(change_window(4));
    case key::kUp:
      if (window_start == 0 && window_ptr == 0) {
        clear_window(kBelowFieldsTop, kFirstCol, kWorkBottom, kLastCol);
        return ListMove::kLeftList;
      }
      if (window_ptr == 0) {
        --window_start;
        return scrolled(change_window(3));
      }
      --window_ptr;
      return ListMove::kDone;
    case key::kPgDn:
      window_start = static_cast<int16_t>(window_start + kLines);
      if (window_start >= file_count) {
        window_start = 0;
        window_ptr = 0;
        return page_load_result(change_window(2));
      }
      if (highlighted_index() > file_count - 1)
        window_ptr = static_cast<int16_t>(file_count - window_start - 1);
      return page_load_result(change_window(5));
    case key::kPgUp:
      if (window_start == 0 && window_ptr == 0) {
        beep(1, 1);
        return ListMove::kDone;
      }
      if (window_start >= kLines) {
        window_start = static_cast<int16_t>(window_start - kLines);
        return page_load_result(change_window(5));
      }
      if (window_start != 0) {
        window_start = 0;
        if (change_window(5) == 0) return page_load_result(0);
      }
      window_ptr = 0;
      return ListMove::kDone;
    case key::kHome:
      window_ptr = 0;
      return ListMove::kDone;
    case key::kEnd:
      if (window_start + kLines >= file_count) {
        window_end = file_count;
        window_ptr = static_cast<int16_t>(file_count - window_start - 1);
      } else {
        window_end = static_cast<int16_t>(window_start + kLines);
        window_ptr = kLines - 1;
      }
      return ListMove::kDone;
    case key::kCtrlHome:
      window_start = 0;
      window_ptr = 0;
      return page_load_result(change_window(2));
    case key::kCtrlEnd:
      window_start = static_cast<int16_t>(file_count > kLines ? file_count - kLines : 0);
      window_ptr = static_cast<int16_t>(file_count > kLines ? kLines - 1 : file_count - 1);
      return page_load_result(change_window(5));
    case key::kLeft:
    case key::kRight:
      column = column == 1 ? 2 : 1;
      return ListMove::kDone;
    default:
      beep(1, 1);
      return ListMove::kDone;
  }
}

}  // namespace

void draw_file_list() {
  clear_window(kListHeadingRow, kFirstCol, kListRuleRow, kLastCol);
  dxprint(text(column == 1 ? kTextListHeading : kTextRemarksHeading), kListHeadingRow, kTextCol,
          kAttrNormal);
  dxprint(text(column == 1 ? kTextListRule : kTextRemarksRule), kListRuleRow, kTextCol,
          kAttrNormal);
  clear_window(kFirstListRow, kFirstCol, kLastListRow, kLastCol);
  const int remaining = file_count - window_start;
  const int shown = remaining < kLines ? remaining : kLines;
  if (remaining > kLines) dsprint(0x19, kLastListRow, kListArrowCol, kAttrReverse);
  if (window_start > 0) dsprint(0x18, kFirstListRow, kListArrowCol, kAttrReverse);
  for (int i = 0; i < shown; ++i) {
    dxprint(column == 1 ? file_info[i] : file_remarks[i], kFirstListRow + i, kTextCol,
            i == window_ptr ? kAttrReverse : kAttrNormal);
  }
  cursor_off();
}
