// The field editor that every operator value passes through, and the input checks.
#include "console/field_editor.h"

#include <cstdio>
#include <cstring>

#include "console/attributes.h"
#include "console/beep.h"
#include "console/cells.h"
#include "console/cursor_and_drive.h"
#include "console/frame.h"
#include "console/keys.h"
#include "console/screen_layout.h"
#include "platform/host.h"
#include "state/figure_texts.h"
#include "state/text_numbers.h"

using namespace texts;

namespace {

constexpr int kMaxField = 64;

bool is_leaving_key(int k) {
  switch (k) {
    case key::kUp:
    case key::kDown:
    case key::kF7:
    case key::kLeft:
    case key::kRight:
    case key::kF1:
    case key::kEsc:
    case key::kEnter:
      return true;
    default:
      return false;
  }
}

}  // namespace

int16_t valid_alpha_key(uint8_t* key_code, int16_t type, uint8_t* sound_byte) {
  *sound_byte = 0;
  // Keys compare as signed bytes: every extended key (128..255) is negative here and so
  // belongs to no class.
  const int k = static_cast<int8_t>(*key_code);
  bool ok = false;
  if (k == key::kBackspace && type != 5) {
    ok = type >= 1 && type <= 6;
  } else {
    switch (type) {
      case 1:
        ok = (k >= 'A' && k <= 'Z') || (k >= 'a' && k <= 'z');
        if (k >= 'a' && k <= 'z') *key_code = static_cast<uint8_t>(k - 'a' + 'A');
        break;
      case 2:
        ok = k >= '0' && k <= '9';
        break;
      case 3:
        ok = k >= 0x20 && k <= 0x7E;
        break;
      case 4:
        ok = (k >= '0' && k <= '9') || (k >= 'A' && k <= 'F') || (k >= 'a' && k <= 'f');
        if (k >= 'a' && k <= 'f') *key_code = static_cast<uint8_t>(k - 'a' + 'A');
        break;
      case 5:
        ok = k == key::kEnter;
        break;
      case 6:
        ok = (k >= 0x20 && k <= 0x29) || (k >= 0x2F && k <= 0x7E);
        break;
      default:
        break;
    }
  }
  if (!ok) *sound_byte = 1;
  return ok ? 1 : 0;
}

namespace {

int16_t get_string_field(int16_t length, char* target_buffer, int16_t field, uint8_t* key_holder,
                         int start_key, int16_t type, int16_t row, int16_t col, FieldOwner owner) {
  if (length < 1 || length > kMaxField || target_buffer == nullptr || key_holder == nullptr) {
    if (key_holder != nullptr) *key_holder = 0;
    return 0;
  }
  char work[kMaxField + 1];
  std::memset(work, ' ', static_cast<std::size_t>(length));
  work[length] = '\0';
  locate_cursor(row, col);

  uint8_t k = static_cast<uint8_t>(start_key);
  uint8_t refused = 0;
  bool accepted = valid_alpha_key(&k, type, &refused) == 1;
  if (k != 0 && !accepted) beep(1, 1);

  auto store = [&] { std::memcpy(target_buffer, work, static_cast<std::size_t>(length)); };
  // Once the work buffer is on screen, a field left unchanged shows its value again: what
  // the field shows is what it holds.
  bool work_shown = false;
  auto leave = [&](bool keep_typed, int16_t typed) -> int16_t {
    if (keep_typed && typed > 0) {
      store();
    } else if (work_shown) {
      char held[kMaxField + 1];
      std::memcpy(held, target_buffer, static_cast<std::size_t>(length));
      held[length] = '\0';
      dxprint(held, row, col, kAttrReverse);
    }
    *key_holder = k;
    return 0;
  };

  int16_t i = 0;
  while (i < length) {
    while (!accepted) {
      k = static_cast<uint8_t>(wait());
      accepted = valid_alpha_key(&k, type, &refused) == 1;
      // On the port screen PgUp and PgDn move through the device list below the field.
      const bool leaving =
          is_leaving_key(k) || (owner == FieldOwner::kPort && (k == key::kPgUp || k == key::kPgDn));
      if ((k == key::kF1 || k == key::kEsc) && owner == FieldOwner::kChangeMemory && field == 2)
        return leave(false, i);
      if (k == key::kEnter && owner == FieldOwner::kChangeMemory && field == 1 && i > 0) {
        // Enter completes the size field: the typed number, right-aligned in four places.
        int value = 0;
        // At most four digits fit the size text; more could only overflow the number.
        for (int16_t p = 0; p < i && p < 4 && work[p] >= '0' && work[p] <= '9'; ++p)
          value = value * 10 + (work[p] - '0');
        char formatted[16];
        std::snprintf(formatted, sizeof formatted, "%4dK", value);
        std::memcpy(work, formatted, static_cast<std::size_t>(length < 4 ? length : 4));
        store();
        return 1;
      }
      if (leaving &&
          (owner == FieldOwner::kReadParms || owner == FieldOwner::kWrite ||
           owner == FieldOwner::kSaveStep) &&
          field == 2)
        return leave(true, i);
      if (leaving && i == 0) return leave(false, i);
      if (leaving && owner == FieldOwner::kSaveStep) return leave(true, length);
      if (!accepted) beep(1, 1);
    }
    if (k == key::kBackspace && i == 0) {
      // Nothing typed to take back: the field goes on showing what it holds.
      beep(1, 1);
      accepted = false;
      continue;
    }
    if (k == key::kBackspace) {
      --i;
      work[i] = ' ';
    } else {
      work[i++] = static_cast<char>(k);
    }
    locate_cursor(row, col + i);
    dxprint(work, row, col, kAttrReverse);
    work_shown = true;
    if (i < length) accepted = false;
  }
  store();
  return 1;
}

}  // namespace

int16_t update_cur_field_parm(char* buffer, int16_t length, int16_t field, uint8_t* key_holder,
                              int key_code, int16_t type, int16_t row, int16_t col,
                              FieldOwner owner) {
  cursor_on();
  const int16_t done =
      get_string_field(length, buffer, field, key_holder, key_code, type, row, col, owner);
  cursor_off();
  return done;
}

int16_t check_mem_size(SizeKb kb) {
  const int16_t refusal = mem_size_refusal(kb);
  if (refusal == 0) return 1;
  error(ErrorKind::kMessage, refusal);
  locate_cursor(layout::change_memory::kSize.row, layout::change_memory::kSize.col);
  cursor_on();
  return 0;
}

void strip_off_excess(const char* buffer, char* target_buffer) {
  if (target_buffer == nullptr) return;
  const char* p = buffer != nullptr ? buffer : "";
  while (*p == ' ') ++p;
  std::size_t n = 0;
  while (p[n] != '\0' && p[n] != ' ') ++n;
  std::memcpy(target_buffer, p, n);
  target_buffer[n] = '\0';
}

void strip_directory_field(const char* buffer, char* target_buffer) {
  if (target_buffer == nullptr) return;
  const char* p = buffer != nullptr ? buffer : "";
  while (*p == ' ') ++p;
  std::size_t n = std::strlen(p);
  while (n > 0 && p[n - 1] == ' ') --n;
  std::memcpy(target_buffer, p, n);
  target_buffer[n] = '\0';
}
