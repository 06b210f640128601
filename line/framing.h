// Message framing on the serial line: frames, acknowledgements and time-outs.
#pragma once

#include <cstdint>
#include <memory>

#include "line/line.h"
#include "line/outcome.h"

// How an exchange on the line went. An answer's result has the code of the byte the terminal
// answers with (ACK, NAK).
enum class LinkResult : int16_t {
  kNotQueued = -1,    // the frame does not fit the send ring: nothing went out
  kByteReceived = 1,  // receive_char: a byte came
  kStopped = 3,       // the operator stopped the exchange
  kTimeout = 4,
  kRequestSent = 5,  // a read request went out; pms_comms_rx takes its reply
  kAccepted = 6,
  kRejected = 21,
};

inline constexpr int16_t kLineControl8N2 = 0x17;

// Failures of one kind in a row during a transfer or a query: the fourth gives up (or the
// one after `allowed`).
class FailureCount {
 public:
  explicit constexpr FailureCount(int allowed = 3) : allowed_(allowed) {}
  // One more failure: true when it is one too many, so the exchange gives up.
  bool give_up() {
    if (count_ >= allowed_) return true;
    ++count_;
    return false;
  }
  void reset() { count_ = 0; }
  bool none() const { return count_ == 0; }

 private:
  int allowed_;
  int count_ = 0;
};

// How opening port `port_number` (1 = COM1 to 4 = COM4, as the operator names them) on `line`
// went; nothing is shown. For a port that did not open, `why` gives the host's reason ("" when
// it has none).
enum class PortOpen { kOpen, kNoSuchPort, kFailed };
PortOpen open_com_port(Line& line, int port_number, const char** why);
// The outcome of an exchange that failed with `text_number`: after a hang-up it names the
// device (FailReason::kHungUp), else no answer (the time-out text) or rejected.
Outcome link_outcome(int16_t text_number);
// What one operation's exchanges have learned and still owe: its read requests and what
// their replies carry in their header, the frame sent last and the answers it drew, the
// watch for stray bytes after a reply. The operation owns it; the framing works in the
// session put in force (InForce), and with none in force in the line's own. What is learned
// of the line and the terminal for every operation (the guard after a time-out, version
// requests unanswered, how long answers and the gaps inside replies take) is the line's.
class LinkSession {
 public:
  LinkSession();
  ~LinkSession();
  LinkSession(const LinkSession&) = delete;
  LinkSession& operator=(const LinkSession&) = delete;

  struct State;

  // The line and the session the exchanges use from construction to destruction; the ones
  // before them are in force again after. Answers still due to the frame one of them sent last
  // are drained as stale when the next operation starts (comms_var_init).
  class InForce {
   public:
    InForce(Line& line, LinkSession& session);
    ~InForce();
    InForce(const InForce&) = delete;
    InForce& operator=(const InForce&) = delete;

   private:
    Line::InForce line_;
    State* previous_;
  };

 private:
  std::unique_ptr<State> state_;
};

// Opens port 1 or 2 on `line` and starts its exchanges afresh: 0 when it is open, 1 when it
// did not open, 2 for any other port.
int16_t pms_comms_init(Line& line, int16_t port_number, int16_t line_control);
// The operation in force starts afresh: its session forgets what earlier exchanges learned,
// and answers still due to the frame sent last are drained before its first frame.
void comms_var_init();
// Forgets what earlier exchanges may still have coming on the line (another port, or in tests
// another terminal).
void comms_forget_line();
// A write frame goes through its acknowledgement cycle (accepted, rejected, timed out or
// stopped); a read request is sent and its reply left to pms_comms_rx.
LinkResult pms_comms_tx(const uint8_t* data, int16_t data_length, const uint8_t* header,
                        int16_t header_length, int32_t start_time, int16_t exchange_kind);
int16_t send_read_mem_size_cmd(const uint8_t* header, int16_t header_length, int32_t start_time);
// `data_capacity`: bytes the data buffer holds (0: exactly *expected_length). A longer
// Tovik reply that would not fit ends the reception as rejected. What a memory reply's header
// carries is learned from the operation's first replies: while they name their request (its
// header, that header with page 0, or the command byte and zeros), a reply to an earlier
// read request is passed over and the wait for the current reply goes on within the same
// time-out, and one naming another block or not giving its own length is rejected. The
// query's replies (parameters, version) name nothing: bytes before their start byte are
// passed over within the same time-out.
LinkResult pms_comms_rx(uint8_t* data, int16_t* expected_length, int16_t header_length,
                        int32_t start_time, int16_t data_capacity = 0);
LinkResult receive_char(int32_t start_time, uint8_t* byte);

// Whether the acknowledgement of the last write frame may not have been its own: its
// transmissions did not each draw one answer (one went unanswered within the time-out, or
// more came than were sent), an ACK and a NAK came for it after a time-out, or answers to
// the frame before were still due when it went out.
bool write_in_doubt();
// The block of the write whose ACK came outside this terminal's answer time has been read
// back as written: that ACK was its own, and when no answer time has been shown yet (a
// terminal slow to answer from its first block on), its time is one this terminal takes.
void write_answer_proven();
// Waits until the answers still due have come and the line has then been quiet, `window_ms`
// at most (and for a reply arriving at its end to finish), taking whatever comes as late
// answers; true when nothing came that answers nothing (an ACK or NAK owed to no
// transmission is no sign of anything).
bool settle_line(int64_t window_ms);
// The settle window after a write in doubt: longer than the terminal takes to turn round and
// to finish taking in the frame sent last.
inline constexpr int64_t kLateAnswerWindowMs = 2500;

// Whether a byte that answers nothing came after the reply accepted before the latest
// pms_comms_rx, before that exchange's reply began (that reply then began off its start
// byte and was not taken): the earlier reply may have been misframed.
bool previous_reply_doubtful();
// The bytes that answered nothing between the reply accepted before the latest pms_comms_rx
// and that exchange's reply (the first `tail_size` of them go to `tail`); how many came.
int previous_reply_tail(uint8_t* tail, int tail_size);
// Whether the memory reply just accepted, from a terminal whose replies name no request, may
// be a reply sent again (it equals one taken before in the operation, or began sooner after
// its request than this terminal has answered): it is to be read again
// (reply_in_question), and that read must agree.
bool reply_may_be_copy();
// Whether the request about to go reads again a reply in question. While requests that timed
// out may still be answered late, or when the terminal takes its time to begin a reply, the
// line is first let go quiet for longer than that; otherwise it goes at once, and its reply,
// which comes behind anything still on its way, is the request's own. From a terminal whose
// replies name no request, every request of the operation still unanswered first has as long
// as a reply can come late (a block's time-outs in a row). False when the operator stopped
// that wait.
bool reply_in_question(bool pending, int32_t start_time);
// Waits until the line has been quiet after the reply just accepted (the last of a run, or
// one of the query's); false when a byte came that answers nothing. The quiet is 40 ms, or on
// a line that has carried its last replies faster than 19200 baud, as long as the gaps seen
// inside replies need (a few ms on a pseudo-terminal). The first bytes that came
// go to `tail` (room for `tail_size`), their number to `tail_bytes`, when given.
bool line_quiet_after_reply(uint8_t* tail = nullptr, int tail_size = 0, int* tail_bytes = nullptr);
