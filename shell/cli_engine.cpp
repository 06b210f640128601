// Until the transfers can run without the screen, a command refuses here, after all its
// checks, with the usage status: nothing has been sent to the terminal.
#include "shell/cli_engine.h"

namespace {

constexpr int kNotAvailable = 2;

CliOutcome not_available() {
  CliOutcome o;
  o.exit_status = kNotAvailable;
  o.message = "not available in this build";
  return o;
}

}  // namespace

CliOutcome run_cli_read(const CliReadJob&, ProgressReport&) {
  return not_available();
}

CliOutcome run_cli_write(const CliWriteJob&, ProgressReport&) {
  return not_available();
}

CliOutcome run_cli_verify(const CliVerifyJob&, ProgressReport&) {
  return not_available();
}
