#include "screens/screen_job_log.h"

#include <string>

#include "image/job_log.h"
#include "line/uart_ring.h"
#include "platform/command_host.h"
#include "platform/dosfs.h"
#include "state/program_state.h"

void log_screen_transfer(const char* kind, int64_t duration_ms, bool complete, uint64_t bytes,
                         const char* dos_image_path, const char* proof, const char* verify) {
  JobRecord job;
  const int16_t port = com_port[0] == '2' ? 1 : 0;
  fill_job_from_state(&job, serial::com_device_path(port));
  job.time_utc = platform::utc_seconds();
  job.operation = kind;
  job.duration_ms = duration_ms;
  job.bytes = bytes;
  job.outcome = complete ? "complete" : "failed";
  job.proof = proof;
  if (verify != nullptr) job.verify = verify;
  if (dos_image_path != nullptr) {
    job.host_path = platform::dos::host_path(dos_image_path);
    uint64_t data_bytes = 0;
    std::string why;
    job.has_crc = image_data_crc32(job.host_path.c_str(), &job.crc32, &data_bytes, &why);
  }
  std::string why;
  log_job(job, &why);
}
