// The frame every screen shares: the title box at start, the boxes and the title row, the
// prompt row, the error line (row 24) and the word an operation leaves for the menu there.
#pragma once

#include <cstdint>

void init_screen_ids();
void draw_title_box();
void draw_screen_frame();
void draw_screen_title(int16_t screen_id);

// Paints `text` as the prompt (row 6, column 2) and keeps it in sav_text.
void paint_prompt(const char* prompt);

// Shows text `error_number` on row 24 and waits for F8; a fatal error (type 1) ends the
// program after F8, a message (type 2) puts the prompt back.
enum class ErrorKind : int16_t { kFatal = 1, kMessage = 2 };
void error(ErrorKind kind, int16_t error_number);

// A file error: text `error_number` as error(ErrorKind::kMessage, ...) shows it, with the host's
// reason and the file's host path on row 25 while it waits ("Permission denied:
// /srv/images/SHOP1.pos"). When the directory the file belongs in does not exist (`dos_path` names
// a directory itself with `is_directory`), the missing-directory text stands instead, naming it.
void file_error(int16_t error_number, const char* dos_path, bool is_directory = false);

// Blanks the screen, gives the cursor back and ends the program.
[[noreturn]] void leave_program();

// A word for the menu the operation returns to: `lead`, a blank and `where` on row 24 of the
// menu, shown without waiting and cleared by the next key. A `where` too long for the line
// loses its beginning, and "..." stands where it was.
// `host`, when given, is the host path of `where`: it follows on the line where it fits, else
// it stands on row 25.
void set_menu_notice(const char* lead, const char* where, const char* host = nullptr);
// Forgets a word not yet shown.
void drop_menu_notice();
// Paints the word left for the menu, if any, and forgets it; it stands until clear_menu_notice.
void show_menu_notice();
// Takes a shown word off row 24.
void clear_menu_notice();
