// Placeholder until the command set is in.
#include "serial/xfercmd.h"

int16_t setup_read_cmd_string(uint8_t*, int16_t, int16_t, const char*, int16_t) { return 0; }
