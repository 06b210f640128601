/*
 * Gives access to the state kept in machine(): the screen, the installed host, the serial device,
 * the transfer flag and the exit hooks. Clock readings and leaving go through host(), so
 * set_host() has to come first. The two settings come from the environment instead, read afresh at
 * each call.
 */
#include "platform/host.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/machine.h"
#include "platform/screen.h"

namespace platform {

ScreenBuffer& screen() {
  return machine().screen;
}

Host& host() {
  // Stops with a message, since callers get a reference and cannot test for null.
  if (machine().host == nullptr) {
    std::fputs("zarnxu: no host installed\n", stderr);
    std::abort();
  }
  return *machine().host;
}

void set_host(Host* h) {
  machine().host = h;
}
Host* current_host() {
  return machine().host;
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
  // Adding the divisor less one rounds up; rounding down could end a wait early. From tick 0 with
  // n = 0, target 1 gives 55 ms, where ticks() reads 1; at 54 ms it still reads 0.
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

void set_transfer_running(bool running) {
  machine().transfer_running = running;
}

bool transfer_running() {
  return machine().transfer_running;
}

void attach_serial(SerialDevice* dev) {
  machine().serial = dev;
}
SerialDevice* attached_serial() {
  return machine().serial;
}

void add_exit_hook(ExitHook hook) {
  ExitHooks& h = machine().exit_hooks;
  // A hook registered twice keeps its first place and runs once per pass.
  for (std::size_t i = 0; i < h.count; ++i)
    if (h.hooks[i] == hook) return;
  if (h.count < h.hooks.size()) h.hooks[h.count++] = hook;
}

void run_exit_hooks() {
  const ExitHooks& h = machine().exit_hooks;
  for (std::size_t i = h.count; i > 0; --i) h.hooks[i - 1]();
}

}  // namespace platform
