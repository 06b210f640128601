#include "screens/parameter_screen.h"

#include <cstring>

#include "console/attributes.h"
#include "console/cells.h"
#include "screens/port_screen.h"
#include "screens/query_screen.h"
#include "state/program_state.h"

bool show_figures(bool ask, const FigurePlaces& at) {
  if (ask && read_pos_parameters() == 0) return false;
  dxprint(size_text(transfer_size).c_str(), at.size.row, at.size.col,
          at.size_current ? kAttrReverse : kAttrNormal);
  dxprint(address_text(transfer_start_adr).c_str(), at.adr.row, at.adr.col, kAttrNormal);
  if (at.port)
    dxprint(port_digit(com_port).data(), layout::target::kPort.row, layout::target::kPort.col,
            kAttrNormal);
  return true;
}

ParameterScreen::ParameterScreen(const ScreenField* fields, FieldOwner owner,
                                 std::initializer_list<Kept> kept)
    : FieldScreen(fields, owner) {
  for (const Kept& k : kept)
    kept_.emplace_back(k.value, std::string(static_cast<const char*>(k.from), k.size));
}

void ParameterScreen::put_back() const {
  for (const auto& [value, copy] : kept_) std::memcpy(value, copy.data(), copy.size());
}
