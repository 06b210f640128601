// Placeholder until the transfer engine is in.
#include "transfer/zarnxfer.h"

int16_t input_file_from_app() { return 0; }
int32_t get_memory_size() { return 0; }
uint32_t get_free_disk_space(int16_t) { return 0; }
int16_t get_file_and_xfer(const char*) { return 0; }
int16_t xmit_buffer(uint8_t*, const uint8_t*, int16_t, int32_t, int32_t, int16_t, int16_t) {
  return 0;
}
int16_t check_768k_flash_roms(const uint8_t*, int32_t, const uint8_t*) { return 1; }
void draw_override_screen(int16_t, int16_t) {}
int16_t process_override(int16_t) { return 0; }
int16_t process_confirmation(int16_t) { return 0; }
