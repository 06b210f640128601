// A first argument that is a word but neither a command nor a port: a mistyped command,
// refused before the screen is taken rather than opened as a port.
#pragma once

#include <string>
#include <vector>

// The edit distance of `a` and `b`: letters put in, left out, changed, or two neighbours
// swapped, each one step.
std::size_t edit_distance(const std::string& a, const std::string& b);

// The command nearest `word`, "" when none is near enough to be what was meant: one slip in a
// word of up to four letters, two in a longer one.
std::string nearest_command(const std::string& word, const std::vector<std::string>& commands);

// True when `arg` is a word (letters, and '-' or '_' inside) that no port form is: COM1,
// COM2, a digit, a device path and a single character stay the port's.
bool is_mistyped_command(const char* arg);

// Refuses argv[1] when it is a mistyped command: the message on standard error and status 2;
// -1 when it is none.
int refuse_mistyped_command(int argc, const char* const* argv);
