// The shape the parameter screens share (the read's, the write's and the memory change's):
// the memory region's figures fetched from the terminal and painted, then a field screen that
// keeps the texts the operator may change and puts them back when left with F1 or Esc.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "console/field_screen.h"
#include "console/screen_layout.h"

// Where a screen shows the region's figures (the size and the start address).
struct FigurePlaces {
  Place size, adr;
  bool size_current;  // the size is the screen's first field
  bool port;          // the port digit is shown beside the fields too
};

// Asks the terminal for its figures unless `ask` is false (a memory allocation change stands
// in for them), then paints them where `at` says: false when the query failed (it has said
// why) and the screen does not open.
bool show_figures(bool ask, const FigurePlaces& at);

// A field screen that keeps texts of the program state when it begins and puts them back when
// left with F1 or Esc.
class ParameterScreen : public FieldScreen {
 public:
  // A text and what it is put back to: its own value when the screen begins, or that of
  // `from`, a copy the program state took before the figures were fetched.
  struct Kept {
    template <std::size_t N>
    Kept(char (&kept)[N]) : text(kept), from(kept), size(N) {}
    template <std::size_t N>
    Kept(char (&kept)[N], const char (&copy)[N]) : text(kept), from(copy), size(N) {}
    char* text;
    const char* from;
    std::size_t size;
  };

  ParameterScreen(const ScreenField* fields, FieldOwner owner, std::initializer_list<Kept> kept);

 protected:
  // F1 or Esc: every kept text as it was.
  void put_back() const;

 private:
  std::vector<std::pair<char*, std::string>> kept_;
};
