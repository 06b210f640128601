// The shape the parameter screens share (the read's, the write's and the memory change's):
// the memory region's figures fetched from the terminal and painted, then a field screen that
// keeps the values the operator may change and puts them back when left with F1 or Esc.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <type_traits>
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

// A field screen that keeps values of the program state when it begins and puts them back when
// left with F1 or Esc.
class ParameterScreen : public FieldScreen {
 public:
  // A value (a text or a figure) and what it is put back to: its own value when the screen
  // begins, or that of `from`, a copy the program state took before the figures were fetched.
  struct Kept {
    template <class T>
    requires std::is_trivially_copyable_v<T> Kept(T& kept) : Kept(kept, kept) {}
    template <class T>
    requires std::is_trivially_copyable_v<T> Kept(T& kept, const T& copy)
        : value(&kept), from(&copy), size(sizeof(T)) {}
    void* value;
    const void* from;
    std::size_t size;
  };

  ParameterScreen(const ScreenField* fields, FieldOwner owner, std::initializer_list<Kept> kept);

 protected:
  // F1 or Esc: every kept text as it was.
  void put_back() const;

 private:
  std::vector<std::pair<void*, std::string>> kept_;
};
