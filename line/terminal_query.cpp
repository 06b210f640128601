// The terminal information query: RAM size, database start and size, version, and the
// choice of the command set for the following transfer.
#include "line/terminal_query.h"

#include <algorithm>
#include <cstring>

#include "line/framing.h"
#include "line/line.h"
#include "line/memory_commands.h"
#include "platform/host.h"
#include "state/exchange_modes.h"
#include "state/figure_texts.h"
#include "state/program_state.h"
#include "state/text_numbers.h"

using namespace texts;

namespace {

constexpr uint8_t kQueryParameters = 0x03;
constexpr uint8_t kQueryVersion = 0x07;
// The second unanswered version request ends the asking.
constexpr int kVersionTimeoutsAllowed = 1;

uint16_t get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// segment * 16 + offset, up to 10FFEFH: never cut to 20 bits, which would make a database
// beyond 1 MB one at the bottom of memory.
uint32_t physical(const uint8_t* offset_and_segment) {
  const uint32_t offset = get16(offset_and_segment);
  const uint32_t segment = get16(offset_and_segment + 2);
  return segment * 16 + offset;
}

// Decimal value of the version digits: leading blanks skipped, up to the first non-digit.
int16_t version_number(const uint8_t* digits) {
  char text_digits[5];
  for (int i = 0; i < 4; ++i) text_digits[i] = static_cast<char>(digits[i] & 0x7F);
  text_digits[4] = '\0';
  const char* p = text_digits;
  while (*p == ' ') ++p;
  int v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + (*p - '0');
  return static_cast<int16_t>(v);
}

// A short parameter reply followed by four bytes that make it the longer form with a right
// checksum: taken as the longer form.
bool longer_form_after_all(uint8_t* reply, int16_t* expected, const uint8_t* tail, int n) {
  if (*expected != 6 || n != 4) return false;
  uint8_t short_sum = kQueryParameters;
  for (int i = 0; i < 6; ++i) short_sum = static_cast<uint8_t>(short_sum ^ reply[i]);
  // The longer form's checksum covers the short one's and the three bytes after it.
  if (tail[3] != static_cast<uint8_t>(tail[0] ^ tail[1] ^ tail[2])) return false;
  reply[6] = short_sum;
  std::memcpy(reply + 7, tail, 3);
  *expected = 10;
  gv_tovik_test = 1;
  return true;
}

// The version (at most 300), 0 when the terminal gave none, -1 stopped.
int16_t read_bios_version() {
  operation = kExchangeVersion;
  gv_version_unanswered = 1;  // until a version reply is taken
  uint8_t reply[17] = {};
  int16_t expected = 16;
  FailureCount naks;
  FailureCount timeouts(kVersionTimeoutsAllowed);
  const uint8_t header[1] = {kQueryVersion};
  for (;;) {
    const int32_t start = platform::now_seconds();
    send_read_mem_size_cmd(header, 1, start);
    LinkResult r = pms_comms_rx(reply, &expected, 1, start, 16);
    if (r == LinkResult::kAccepted && !line_quiet_after_reply()) r = LinkResult::kRejected;
    if (r == LinkResult::kAccepted) break;
    if (r == LinkResult::kRejected) {
      if (naks.give_up()) return 0;
    } else if (r == LinkResult::kTimeout) {
      // A terminal without a version answers nothing; one lost reply must not make a
      // terminal that has one look like it.
      if (timeouts.give_up()) return 0;
    } else if (r == LinkResult::kStopped) {
      return -1;
    }
  }
  gv_version_unanswered = 0;
  const int16_t v = version_number(reply);
  gv_real_bios_version = v;
  gv_bios_version = v > 300 ? static_cast<int16_t>(300) : v;
  return gv_bios_version;
}

}  // namespace

Outcome query_terminal(Line& line, TransferObserver& observer) {
  const FrontEnd front_end(observer);
  LinkSession session;
  const LinkSession::InForce link(line, session);
  operation = kExchangeQuery;
  comms_var_init();
  uint8_t reply[16] = {};
  FailureCount naks;
  FailureCount timeouts;
  FailureCount disagreements;
  const uint8_t header[1] = {kQueryParameters};
  // The figures decide what is read and written, and a damaged reply may keep its checksum:
  // two replies in a row must agree before they are used, the first of them one that no
  // stray byte followed. Whether one did is seen on the bytes before the next reply, as the
  // memory reads see it, so a clean line waits for no quiet after a reply; once a reply has
  // been followed by bytes, each is followed by such a wait.
  uint8_t earlier[sizeof reply] = {};
  int16_t earlier_length = 0;  // 0: no reply proven yet
  uint8_t held[sizeof reply] = {};
  int16_t held_length = 0;  // 0: none taken whose tail is still to be seen
  bool wait_after_reply = false;
  int16_t expected = 6;
  // A reply that does not agree with the one proven before it counts at once; the fourth
  // such ends the query.
  const auto agrees = [&](const uint8_t* r, int16_t length) {
    return earlier_length == length && std::memcmp(earlier, r, sizeof reply) == 0;
  };
  const auto prove = [&](const uint8_t* r, int16_t length) {
    std::memcpy(earlier, r, sizeof reply);
    earlier_length = length;
  };
  for (;;) {
    // Again at every request: a pause takes the message line for its own hint.
    observer.message(kTextAskingTerminal, {});
    const int32_t start = platform::now_seconds();
    send_read_mem_size_cmd(header, 1, start);
    // Every attempt expects the standard reply: a damaged one that looked like the longer
    // form must not make the good replies after it wait for bytes that never come.
    expected = 6;
    std::memset(reply, 0, sizeof reply);
    LinkResult r = pms_comms_rx(reply, &expected, 1, start, sizeof reply);
    uint8_t tail[8];
    if (held_length != 0) {
      // The reply taken before this one: a byte after it may mean it was misframed. But a
      // longer reply whose seventh data byte happened to match the short form's checksum
      // leaves just its last four bytes behind.
      const bool doubtful = previous_reply_doubtful();
      const bool clean = !doubtful || (previous_reply_tail(tail, sizeof tail) == 4 &&
                                       longer_form_after_all(held, &held_length, tail, 4));
      if (doubtful) wait_after_reply = true;
      if (clean) prove(held, held_length);
      held_length = 0;
      if (!clean) {
        observer.retried(Retry::kNak);
        if (naks.give_up()) return link_outcome(kTextRejected);
      }
    }
    if (r == LinkResult::kAccepted && wait_after_reply) {
      int tail_bytes = 0;
      if (!line_quiet_after_reply(tail, sizeof tail, &tail_bytes) &&
          !longer_form_after_all(reply, &expected, tail, tail_bytes))
        r = LinkResult::kRejected;
    }
    if (r == LinkResult::kAccepted) {
      // One that agrees with a reply proven clean is right whatever follows it.
      if (agrees(reply, expected)) break;
      if (earlier_length != 0 && disagreements.give_up()) return link_outcome(kTextTimeout);
      if (wait_after_reply) {
        prove(reply, expected);
      } else {
        std::memcpy(held, reply, sizeof reply);
        held_length = expected;
      }
      continue;
    }
    if (r == LinkResult::kRejected) {
      observer.retried(Retry::kNak);
      if (naks.give_up()) return link_outcome(kTextRejected);
    } else if (r == LinkResult::kTimeout) {
      observer.retried(Retry::kTimeout);
      if (timeouts.give_up() || Line::in_force().hung_up()) return link_outcome(kTextTimeout);
    } else if (r == LinkResult::kStopped) {
      return Outcome::stopped();
    }
  }

  // The reply used may be an earlier one than the exchange last received.
  gv_tovik_test = expected != 6 ? 1 : 0;
  const auto ram_kb = static_cast<int16_t>(get16(reply));
  memory_size = ram_kb;
  if (const int16_t refusal = mem_size_refusal(memory_size); refusal != 0)
    return Outcome::refused(refusal);
  const uint32_t start_adr = physical(reply + 2);
  const uint32_t second_adr = physical(reply + 6);  // zero unless the longer form came
  const int32_t db_kb =
      ram_kb - static_cast<int32_t>(start_adr / 1024) + static_cast<int32_t>(second_adr / 1024);
  // RAM that ends at or below the database start, or a start no request reaches, leaves no
  // database: the figures are kept as the terminal gave them (the upload and the download
  // refuse that range; flash images and the memory allocation change need none). A size
  // below -999 K says no more than "none" does, and does not fit where a size is shown.
  memory_start_adr = start_adr;
  program_size = std::max<int32_t>(db_kb, -999);
  transfer_size = program_size;
  transfer_start_adr = memory_start_adr;

  if (gv_tovik_test == 1) {
    gv_version_unanswered = 0;
    use_command_set(false);
  } else {
    const int16_t v = read_bios_version();
    if (v == -1) return Outcome::stopped();
    // Silence from a line that hung up says nothing about the terminal's version.
    if (Line::in_force().hung_up()) return link_outcome(kTextTimeout);
    use_command_set(v == 200 || v == 300);
  }
  operation = kExchangeRead;
  return Outcome::complete();
}
