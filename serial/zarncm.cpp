// Placeholder until the terminal query is in.
#include "serial/zarncm.h"

int16_t read_pos_parameters() { return 0; }
int16_t read_bios_version() { return 0; }
