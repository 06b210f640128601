#include "platform/host.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/screen.h"

namespace platform {
namespace {
Host* g_host = nullptr;
SerialDevice* g_serial = nullptr;
std::array<ExitHook, 8> g_hooks{};
std::size_t g_hook_count = 0;
ScreenBuffer g_screen;
}  // namespace

ScreenBuffer& screen() {
  return g_screen;
}

Host& host() {
  if (g_host == nullptr) {
    std::fputs("zarnxu: no host installed\n", stderr);
    std::abort();
  }
  return *g_host;
}

void set_host(Host* h) {
  g_host = h;
}
Host* current_host() {
  return g_host;
}

namespace {

// 18.2065 ticks per second: 1193182 / 65536.
uint32_t ticks() {
  const int64_t ms = host().mono_ms();
  return static_cast<uint32_t>((ms * 1193182LL) / (65536LL * 1000LL));
}

}  // namespace

int64_t tick_deadline_ms(uint32_t n) {
  // First millisecond at which the counter reads at least ticks() + n + 1.
  const int64_t target = static_cast<int64_t>(ticks()) + n + 1;
  return (target * 65536LL * 1000LL + 1193182LL - 1) / 1193182LL;
}

int32_t now_seconds() {
  return static_cast<int32_t>(static_cast<uint32_t>(host().calendar_seconds()));
}

void exit_program(int status) {
  host().exit_program(status);
  std::abort();  // a host's exit never comes back
}

bool verify_read_setting() {
  const char* v = std::getenv("ZARNXU_VERIFY_READ");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

bool write_changed_setting() {
  const char* v = std::getenv("ZARNXU_WRITE_CHANGED");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

namespace {
bool g_transfer_running = false;
}  // namespace

void set_transfer_running(bool running) {
  g_transfer_running = running;
}

bool transfer_running() {
  return g_transfer_running;
}

void attach_serial(SerialDevice* dev) {
  g_serial = dev;
}
SerialDevice* attached_serial() {
  return g_serial;
}

void add_exit_hook(ExitHook hook) {
  for (std::size_t i = 0; i < g_hook_count; ++i)
    if (g_hooks[i] == hook) return;
  if (g_hook_count < g_hooks.size()) g_hooks[g_hook_count++] = hook;
}

void run_exit_hooks() {
  for (std::size_t i = g_hook_count; i > 0; --i) g_hooks[i - 1]();
}

}  // namespace platform
