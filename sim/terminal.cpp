/*
 * A terminal that ignores received bytes, never has output due and reports failure for load and
 * save; beside it, the split of a physical address.
 */
#include "sim/terminal.h"

namespace zsim {

// 0x6ABCD becomes 6000:ABCD: the top digit forms the segment, the low 16 bits the offset.
SegOff split_address(uint32_t physical) {
  return {static_cast<uint16_t>((physical >> 16) << 12), static_cast<uint16_t>(physical & 0xFFFF)};
}

Terminal::Terminal(const Options& options) : opt_(options) {}

void Terminal::receive(const uint8_t*, size_t, int64_t) {}
size_t Terminal::transmit(uint8_t*, size_t, int64_t) {
  return 0;
}
int64_t Terminal::next_output_ms() const {
  return kNone;
}
void Terminal::reconnect() {
  hung_up_ = false;
}
bool Terminal::load(std::vector<uint8_t>&, const char*) {
  return false;
}
bool Terminal::save(const std::vector<uint8_t>&, const char*) {
  return false;
}

}  // namespace zsim
