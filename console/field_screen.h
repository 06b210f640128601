// The key loop every parameter screen runs: the operator edits one field after another,
// moves between them, and leaves with a function key. The screens differ only in their
// fields, how they paint them and what their other keys do.
#pragma once

#include <cstdint>

#include "console/field_editor.h"
#include "console/keys.h"

// One field: its text, its width, the field editor's character class, and where it stands.
struct ScreenField {
  char* buffer;
  int16_t length;
  int16_t type;
  int16_t row, col;
};

// What a screen made of a key that left the field editor.
enum class FieldKey : int8_t {
  kEdit,     // the key goes into the current field as its first character
  kHandled,  // done (the screen is painted as it should be); the field editor reads the next key
  kLeave,    // the screen is finished
};

class FieldScreen {
 public:
  // `fields[0]` is field 1; `owner` gives the field editor's rules of the screen.
  FieldScreen(const ScreenField* fields, FieldOwner owner) : fields_(fields), owner_(owner) {}
  virtual ~FieldScreen() = default;

  // Edits `field`, starting with `first_key` (0: none): 1 when it was completed, otherwise 0
  // with the key that left it in `*leaving_key`.
  virtual int16_t edit(int16_t field, uint8_t* leaving_key, int first_key);
  // Paints the fields with `field` current.
  virtual void paint(int16_t field) = 0;
  // A key that left the field editor; may change `field`.
  virtual FieldKey key(int key_code, int16_t& field) = 0;
  // The field that is current after `field` was completed; `opening` for the first edit of
  // field 1 when the screen starts.
  virtual int16_t after_edit(int16_t field, bool opening) { return opening ? 2 : field; }
  // The first edit of field 1 was left with a key, not completed.
  virtual void opening_edit_left() {}

 protected:
  // Left, Right, Up and Down on a screen of two fields go where `arrow` (the screen's
  // process_arrow: directions 1 Left, 2 Right, 3 Up, 4 Down) says, Enter to the other field;
  // the screen is painted. False for any other key.
  bool move_between_two(int key_code, int16_t& field,
                        int16_t (*arrow)(Arrow direction, int16_t current_field));

 private:
  const ScreenField* fields_;
  FieldOwner owner_;
};

// Runs `screen` from its field 1 until its key() says kLeave.
void run_field_screen(FieldScreen& screen);
