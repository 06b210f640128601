#include "screens/screen_job_log.h"

#include <string>

#include "image/job_log.h"
#include "line/line.h"
#include "platform/command_host.h"
#include "platform/dosfs.h"
#include "state/program_state.h"

void log_screen_transfer(const char* kind, int64_t duration_ms, const ScreenJobEnd& end,
                         uint64_t bytes, const char* dos_image_path) {
  JobRecord job;
  fill_job_from_state(&job, Line::in_force().device_path(com_port == 2 ? 1 : 0));
  job.time_utc = platform::utc_seconds();
  job.operation = kind;
  job.duration_ms = duration_ms;
  job.bytes = bytes;
  job.outcome = end.outcome;
  if (end.message != nullptr) job.outcome_text = end.message;
  job.proof = end.proof;
  if (end.verify != nullptr) job.verify = end.verify;
  job.differing_blocks = end.differing_blocks;
  job.first_differing = end.first_differing;
  if (end.start >= 0) job.start = static_cast<uint32_t>(end.start);
  if (end.size_kb >= 0) job.size_kb = static_cast<int32_t>(end.size_kb);
  if (dos_image_path != nullptr) {
    job.host_path = platform::dos::host_path(dos_image_path);
    uint64_t data_bytes = 0;
    std::string why;
    job.has_crc = image_data_crc32(job.host_path.c_str(), &job.crc32, &data_bytes, &why);
  }
  std::string why;
  log_job(job, &why);
}
