// An in-process serial line for tests: the program's driver talks to a simulated
// terminal (zsim::PosTerminal), or to a scripted peer, on the FakeHost's virtual clock.
// A SimLink holds a Line over itself, in force while it exists: COM1 and COM2 of that line
// open onto it instead of a tty. The virtual clock jumps straight to the next reply byte.
//
//   FakeHost host;
//   zsim::PosTerminal term(zsim::Options{});
//   SimLink link(term);
//   ... check_com_port(1); read_pos_parameters(); upload_range(link.line(), ...) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "line/line.h"
#include "platform/serial_tty.h"
#include "sim/pos_terminal.h"

namespace testing_support {

class SimLink final : public platform::SerialLine {
 public:
  SimLink();  // a scripted peer: nothing answers unless the test says so
  explicit SimLink(zsim::PosTerminal& terminal);
  ~SimLink() override;
  SimLink(const SimLink&) = delete;
  SimLink& operator=(const SimLink&) = delete;

  // The line over this link, in force while the link exists.
  Line& line() { return line_; }

  // The terminal at the far end from now on (nullptr: the scripted peer only).
  void connect(zsim::PosTerminal* terminal);
  zsim::PosTerminal* terminal() const { return terminal_; }

  // Scripted bytes that reach the program at virtual time `at_ms` (after the ones queued
  // before them).
  void reply_at(int64_t at_ms, const std::vector<uint8_t>& bytes);
  // The same, `delay_ms` after the current virtual time.
  void reply_after(int64_t delay_ms, const std::vector<uint8_t>& bytes);
  // Called for every complete frame the program sends (SOH to checksum), before the
  // terminal (if any) sees it; the test may answer with reply_after().
  std::function<void(const std::vector<uint8_t>& frame)> on_frame;

  // Everything the program has sent, and the frames cut out of it.
  std::vector<uint8_t> sent;
  std::vector<std::vector<uint8_t>> frames;

  // Faults of the line itself.
  bool present = true;                 // false: the port does not open ("no such device")
  const char* missing_path = nullptr;  // the device path named when it does not open
  bool accept_writes = true;           // false: nothing the program sends leaves its ring
  void hang_up();                      // the line drops now; the next open brings it back
  int opens() const { return opens_; }
  bool is_open() const { return open_; }

  // SerialLine
  int fd() const override { return -1; }
  long output_pending() const override;
  long read_some(uint8_t* buf, std::size_t max, short revents) override;
  long write_some(const uint8_t* buf, std::size_t n) override;
  bool settings_ok() override { return open_; }
  bool reprogram() override;
  int reprograms() const { return reprograms_; }
  int64_t next_due_ms() const override;
  void close() override { open_ = false; }
  bool open_again(int16_t port, char* why, std::size_t why_size) override;

 private:
  struct Scripted {
    int64_t at_ms;
    uint8_t byte;
  };
  void cut_frames(uint8_t b);

  zsim::PosTerminal* terminal_ = nullptr;
  std::deque<Scripted> script_;
  std::vector<uint8_t> partial_;
  bool open_ = false;
  bool hung_up_ = false;
  int opens_ = 0;
  int reprograms_ = 0;
  Line line_{*this};
  Line::InForce in_force_{line_};
};

// A frame as it travels on the line: SOH, length, header, data, XOR checksum.
std::vector<uint8_t> frame_of(const std::vector<uint8_t>& header,
                              const std::vector<uint8_t>& data = {});

// Lets the line in force go and clears its rings and what the framing learned of it.
void reset_serial_state();

}  // namespace testing_support
