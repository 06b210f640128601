#include "screens/parameter_screen.h"

#include <cstring>

#include "console/attributes.h"
#include "console/cells.h"
#include "screens/port_screen.h"
#include "screens/query_screen.h"
#include "state/program_state.h"

bool show_figures(bool ask, const FigurePlaces& at) {
  if (ask && read_pos_parameters() == 0) return false;
  dxprint(transfer_size, at.size.row, at.size.col, at.size_current ? kAttrReverse : kAttrNormal);
  dxprint(transfer_start_adr, at.adr.row, at.adr.col, kAttrNormal);
  if (at.port)
    dxprint(port_digit(com_port).data(), layout::target::kPort.row, layout::target::kPort.col,
            kAttrNormal);
  return true;
}

ParameterScreen::ParameterScreen(const ScreenField* fields, FieldOwner owner,
                                 std::initializer_list<Kept> kept)
    : FieldScreen(fields, owner) {
  for (const Kept& k : kept) kept_.emplace_back(k.text, std::string(k.from, k.size));
}

void ParameterScreen::put_back() const {
  for (const auto& [text, copy] : kept_) std::memcpy(text, copy.data(), copy.size());
}
