// Placeholder entry points until the serial link is in: no port ever opens.
#include "serial/xfercomm.h"

#include "shell/zarnxu.h"

int16_t check_com_port(const char* /*port_text*/) {
  error(2, 71);
  return 0;
}
int16_t pms_comms_init(int16_t, int16_t) { return 1; }
void comms_var_init() {}
int16_t pms_comms_tx(const uint8_t*, int16_t, const uint8_t*, int16_t, int32_t, int16_t) {
  return kLinkTimeout;
}
int16_t send_read_mem_size_cmd(const uint8_t*, int16_t, int32_t) { return -1; }
int16_t pms_comms_rx(uint8_t*, int16_t*, int16_t, int32_t) { return kLinkTimeout; }
int16_t receive_char(int32_t, uint8_t*) { return kLinkTimeout; }
