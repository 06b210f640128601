#include "screens/screen_journal.h"

#include <algorithm>
#include <string>

#include "engine/changed_write.h"
#include "image/image_info.h"
#include "image/job_log.h"
#include "image/journal.h"
#include "line/line.h"
#include "state/program_state.h"

namespace {

// The port's device as the commands name it: by its serial/by-id link when it has one.
std::string port_device() {
  return device_by_id(Line::in_force().device_path(com_port == 2 ? 1 : 0));
}

}  // namespace

void keep_screen_write_journal(const WriteRequest& request, int32_t proven_bytes,
                               const char* host_path) {
  Journal kept;
  kept.kind = JournalKind::kWrite;
  kept.device = port_device();
  kept.image_path = host_path != nullptr ? host_path : "";
  kept.image_crc32 = crc32_update(0, request.image.bytes, static_cast<std::size_t>(request.size));
  kept.start = request.start;
  kept.size = request.size;
  kept.figures = terminal_figures_from_state();
  kept.done_bytes = unit_start(request, std::max(proven_bytes, request.proven_bytes));
  // A journal that cannot be kept costs only the resume: the write is written again whole.
  std::string why;
  (void)save_journal(kept, &why);
}

void forget_screen_write_journal() {
  std::string why;
  (void)drop_journal(JournalKind::kWrite, port_device(), &why);
}
