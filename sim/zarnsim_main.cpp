// zarnsim: a simulated point-of-sale terminal on a pseudo-terminal (or a real serial
// device), for trying the transfer program without hardware. It prints the path of the
// line to open, serves it until it is told to stop, and sleeps in poll() whenever there
// is nothing to receive and no reply byte due.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/raw_tty.h"
#include "sim/pos_terminal.h"

namespace {

constexpr const char* kUsage =
    "Usage: zarnsim [options]\n"
    "Serves a simulated terminal on a pseudo-terminal and prints the path to open.\n"
    "  --ram-kb N               RAM size in KB reported and held (default 512)\n"
    "  --db-start HEX           physical database start address (default 60000)\n"
    "  --second-address HEX     also report a second address (the 10-byte reply)\n"
    "  --version DIGITS         version reply text, e.g. 0300 (default 0300); the paged\n"
    "                           commands are known only to versions 200 and 300 up\n"
    "  --no-version             do not answer the version query\n"
    "  --flash-kb N             flash size in KB (default 768)\n"
    "  --page3 mirror|pattern|present\n"
    "                           a missing flash page 3 shows page 1 again (mirror, the\n"
    "                           default) or 00..3F (pattern); present: it exists\n"
    "                           (the flash then holds at least 896 K)\n"
    "  --reply-header echo|page0|zeros\n"
    "                           a read reply's header: the request's (echo, the default),\n"
    "                           the request's with page byte 0 (page0), or the command\n"
    "                           byte and zeros (zeros)\n"
    "  --load-ram FILE, --load-flash FILE    initial memory contents\n"
    "  --save-ram FILE, --save-flash FILE    memory saved at exit (also on SIGTERM/SIGINT)\n"
    "  --pace                   send and take bytes at the real 19200 baud 8N2 rate\n"
    "  --turnaround MS          delay before each reply (default 0)\n"
    "  --fault KIND:N | KIND:N-M | KIND:p=P   KIND is nak, lost, checksum, late[@MS],\n"
    "                           hangup; insert, drop, flip, flip2 (noise on the reply:\n"
    "                           a byte inserted, a byte lost, one bit flipped, the same\n"
    "                           bit flipped in two bytes); insert-req, drop-req, flip-req,\n"
    "                           flip2-req (the same on the frame received); nak-as-ack,\n"
    "                           params (the parameter reply damaged, checksum kept),\n"
    "                           page3 (the test read of flash page 3 damaged, checksum\n"
    "                           kept) or double-ack; N counts frames received from 1; P is a\n"
    "                           probability per frame (see --seed); may be repeated\n"
    "  --junk-every MS          one junk byte to the other side every MS milliseconds\n"
    "  --seed N                 seed for probability faults and junk (default 1)\n"
    "  --log FILE               log every frame received and every reply\n"
    "  --stats FILE             at exit, write the timing of the memory exchanges: their\n"
    "                           count, the line time from the first request to the end of\n"
    "                           the last reply, and how soon the next frame followed the\n"
    "                           end of a reply (the other side's reaction)\n"
    "  --link PATH              keep a symbolic link to the line at PATH\n"
    "  --device PATH            serve this serial device instead of a pseudo-terminal\n"
    "  --help                   this text\n"
    "A hang-up fault closes the pseudo-terminal and opens a new one (its path is printed\n"
    "again and --link follows it); on a device it only cuts the reply short.\n";

// Set by the signal handler and tested by serve() at the top of each pass and again after ppoll().
// A signal can land between the test and the sleep, so the handler also writes to the pipe: the
// unread byte makes ppoll() return at once.
volatile sig_atomic_t g_stop = 0;
int g_signal_pipe[2] = {-1, -1};

// Uses only write(), which may be called from a handler, and puts errno back so that interrupted
// code does not see the error of this write. The result is ignored: if the pipe is full, it is
// already readable.
void on_signal(int) {
  g_stop = 1;
  const int saved = errno;
  const char c = 0;
  ssize_t ignored = write(g_signal_pipe[1], &c, 1);
  (void)ignored;
  errno = saved;
}

// The monotonic clock does not jump when the time of day is set, so deadlines and measured
// intervals stay valid. Times passed to the terminal and to Stats come from here.
int64_t mono_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int64_t mono_ms() {
  return mono_ns() / 1'000'000;
}

// Exits with status 2, so callers need no return after it. A null arg leaves out the colon as well
// as the text.
[[noreturn]] void usage_error(const char* what, const char* arg) {
  std::fprintf(stderr, "zarnsim: %s%s%s\nTry zarnsim --help.\n", what, arg != nullptr ? ": " : "",
               arg != nullptr ? arg : "");
  std::exit(2);
}

// Rejects text left over after the number, as in 12x, and values outside min..max; strtol reports
// its own overflow through errno, which is why errno is cleared first. *out is written only on
// success.
bool parse_long(const char* s, long min, long max, long* out, int base = 10) {
  if (s == nullptr || *s == '\0') return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(s, &end, base);
  if (errno != 0 || v < min || v > max) return false;
  // Hexadecimal may carry one trailing H, so 60000H reads the same as 60000.
  if (base == 16 && (*end == 'H' || *end == 'h')) ++end;
  if (*end != '\0') return false;
  *out = v;
  return true;
}

// Either returns an address in 0..FFFFF or ends the program. opt serves only to name the option in
// the message.
uint32_t parse_address(const char* s, const char* opt) {
  long v = 0;
  std::string_view sv(s);
  if (sv.starts_with("0x") || sv.starts_with("0X")) s += 2;
  if (!parse_long(s, 0, 0xFFFFF, &v, 16)) usage_error("not a 20-bit hexadecimal address", opt);
  return static_cast<uint32_t>(v);
}

// Turns KIND:WHICH into one rule and exits on text it cannot read. The kinds with several
// spellings are matched here; the remaining names are looked up by fault_kind_from_name.
zsim::FaultRule parse_fault(const char* text) {
  std::string_view s(text);
  const size_t colon = s.find(':');
  if (colon == std::string_view::npos) usage_error("--fault wants KIND:WHICH", text);
  std::string_view kind = s.substr(0, colon);
  std::string which(s.substr(colon + 1));
  zsim::FaultRule r;
  // A prefix match, because a delay may follow: late@250 gives delay_ms 250, while plain late
  // keeps the rule's own default. Anything but @ after late is an error.
  if (kind.starts_with("late")) {
    r.kind = zsim::FaultKind::kLateReply;
    if (kind.size() > 4) {
      long ms = 0;
      if (kind[4] != '@' || !parse_long(std::string(kind.substr(5)).c_str(), 0, 3'600'000, &ms))
        usage_error("late fault: late or late@MS", text);
      r.delay_ms = ms;
    }
  } else if (kind == "nak") {
    r.kind = zsim::FaultKind::kNak;
  } else if (kind == "lost" || kind == "lost-reply") {
    r.kind = zsim::FaultKind::kLostReply;
  } else if (kind == "checksum" || kind == "wrong-checksum" || kind == "bad-checksum") {
    r.kind = zsim::FaultKind::kWrongChecksum;
  } else if (kind == "hangup" || kind == "hang-up") {
    r.kind = zsim::FaultKind::kHangUp;
  } else if (!zsim::fault_kind_from_name(std::string(kind), &r.kind)) {
    usage_error("unknown fault kind", text);
  }
  // A probability rule sets nth to 0, which cannot be confused with a frame number because those
  // start at 1.
  if (which.starts_with("p=")) {
    char* end = nullptr;
    errno = 0;
    r.probability = std::strtod(which.c_str() + 2, &end);
    // Comparing end with the start catches an empty number, and the negated >= also turns away
    // NaN, for which a plain < 0.0 would be false.
    if (errno != 0 || *end != '\0' || end == which.c_str() + 2 || !(r.probability >= 0.0) ||
        r.probability > 1.0)
      usage_error("fault probability must be 0..1", text);
    r.nth = 0;
    return r;
  }
  const size_t dash = which.find('-');
  long first = 0;
  long last = 0;
  // Without a dash, substr(0, npos) is the whole text, so 7 and 3-5 share this line. A leading
  // dash leaves an empty string, which parse_long refuses.
  if (!parse_long(which.substr(0, dash).c_str(), 1, LONG_MAX, &first))
    usage_error("fault frame number must be 1 or more", text);
  last = first;
  if (dash != std::string::npos &&
      (!parse_long(which.substr(dash + 1).c_str(), first, LONG_MAX, &last)))
    usage_error("fault range must be N-M with M >= N", text);
  // 3-5 gives nth 3 and count 3; a single 7 gives nth 7 and count 1. The range check above keeps
  // count at 1 or more.
  r.nth = first;
  r.count = last - first + 1;
  return r;
}

// The strings point into argv, which lives as long as the program, so nothing here is freed. Null
// means that the option was not given.
struct Config {
  zsim::Options options;
  const char* load_ram = nullptr;
  const char* save_ram = nullptr;
  const char* load_flash = nullptr;
  const char* save_flash = nullptr;
  const char* log = nullptr;
  const char* stats = nullptr;
  const char* link = nullptr;
  const char* device = nullptr;
};

// Options are taken from left to right. A repeated option overwrites the earlier one, except
// --fault, which adds another rule each time. Bad input ends the program here, before a file or
// line has been opened.
Config parse_args(int argc, char** argv) {
  Config c;
  for (int i = 1; i < argc; ++i) {
    std::string_view a(argv[i]);
    // Moves i on to the value, so argv[i] in the error messages after a call shows the rejected
    // value. When the value is missing, i has not moved and the message names the option.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage_error("missing value for", argv[i]);
      return argv[++i];
    };
    long n = 0;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (a == "--ram-kb") {
      if (!parse_long(value(), 1, 32767, &n)) usage_error("--ram-kb wants 1..32767", argv[i]);
      c.options.ram_kb = static_cast<int>(n);
    } else if (a == "--db-start") {
      c.options.db_start = parse_address(value(), "--db-start");
    } else if (a == "--second-address") {
      c.options.second_address = parse_address(value(), "--second-address");
    } else if (a == "--version") {
      const char* v = value();
      if (std::strlen(v) == 0 || std::strlen(v) > 16)
        usage_error("--version wants 1 to 16 characters", v);
      c.options.version = v;
    } else if (a == "--no-version") {
      // An empty optional stands for no version reply. This and --version undo each other, so the
      // later one on the command line wins.
      c.options.version.reset();
    } else if (a == "--flash-kb") {
      if (!parse_long(value(), 0, 16384, &n)) usage_error("--flash-kb wants 0..16384", argv[i]);
      c.options.flash_kb = static_cast<int>(n);
    } else if (a == "--page3") {
      std::string_view v(value());
      if (v == "mirror")
        c.options.page3 = zsim::Page3::kMissingMirrorsPage1;
      else if (v == "pattern")
        c.options.page3 = zsim::Page3::kMissingPattern00to3F;
      else if (v == "present")
        c.options.page3 = zsim::Page3::kPresent;
      else
        usage_error("--page3 wants mirror, pattern or present", argv[i]);
    } else if (a == "--reply-header") {
      std::string_view v(value());
      if (v == "echo")
        c.options.reply_header = zsim::ReplyHeader::kEcho;
      else if (v == "page0")
        c.options.reply_header = zsim::ReplyHeader::kPageZero;
      else if (v == "zeros")
        c.options.reply_header = zsim::ReplyHeader::kZerosAfterCommand;
      else
        usage_error("--reply-header wants echo, page0 or zeros", argv[i]);
    } else if (a == "--load-ram") {
      c.load_ram = value();
    } else if (a == "--save-ram") {
      c.save_ram = value();
    } else if (a == "--load-flash") {
      c.load_flash = value();
    } else if (a == "--save-flash") {
      c.save_flash = value();
    } else if (a == "--pace") {
      c.options.pace = true;
    } else if (a == "--turnaround") {
      if (!parse_long(value(), 0, 600'000, &n)) usage_error("--turnaround wants ms", argv[i]);
      c.options.turnaround_ms = n;
    } else if (a == "--fault") {
      c.options.faults.push_back(parse_fault(value()));
    } else if (a == "--junk-every") {
      if (!parse_long(value(), 1, 3'600'000, &n)) usage_error("--junk-every wants ms", argv[i]);
      c.options.junk_every_ms = n;
    } else if (a == "--seed") {
      if (!parse_long(value(), 0, LONG_MAX, &n)) usage_error("--seed wants a number", argv[i]);
      c.options.seed = static_cast<uint64_t>(n);
    } else if (a == "--log") {
      c.log = value();
    } else if (a == "--stats") {
      c.stats = value();
    } else if (a == "--link") {
      c.link = value();
    } else if (a == "--device") {
      c.device = value();
    } else {
      usage_error("unknown option", argv[i]);
    }
  }
  return c;
}

// Raw 19200 baud, 8 data bits, no parity, 2 stop bits, no flow control.
bool set_nonblock(int fd) {
  const int fl = fcntl(fd, F_GETFL);
  return fl >= 0 && fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0;
}

// The line being served: a pseudo-terminal (master, plus a slave of our own kept open
// so the master never sees a hang-up while no program has the line open) or a device.
// Our own slave keeps the line's input queue alive between programs, which a real
// port does not: bytes sent while nobody listened would greet the next program. So
// the opens and closes of the slave are followed through inotify, and while no other
// program has it open, replies go nowhere and what was queued is dropped, as on a
// serial line that nobody has open.
struct Line {
  int fd = -1;
  int own_slave = -1;
  int closes = -1;  // inotify descriptor watching the slave's opens and closes
  int openers = 0;  // other programs that have the slave open
  std::string path;

  // Without a watch (a device, or inotify not available) nobody can be counted, so the line is
  // taken as open and replies are sent.
  bool listened_to() const { return closes < 0 || openers > 0; }

  // May be called more than once, since each descriptor is reset to -1. The watch goes first, so
  // closing our own slave is not seen as an event.
  void close_all() {
    if (closes >= 0) close(closes);
    if (own_slave >= 0) close(own_slave);
    if (fd >= 0) close(fd);
    fd = own_slave = closes = -1;
    openers = 0;
  }
};

bool open_pty(Line& line) {
  const int m = posix_openpt(O_RDWR | O_NOCTTY);
  if (m < 0) {
    std::perror("zarnsim: posix_openpt");
    return false;
  }
  const char* name = nullptr;
  if (grantpt(m) != 0 || unlockpt(m) != 0 || (name = ptsname(m)) == nullptr) {
    std::perror("zarnsim: pseudo-terminal");
    close(m);
    return false;
  }
  line.path = name;
  const int s = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (s < 0 || !platform::set_raw_line(s) || !set_nonblock(m)) {
    std::fprintf(stderr, "zarnsim: %s: %s\n", name, std::strerror(errno));
    if (s >= 0) close(s);
    close(m);
    return false;
  }
  line.fd = m;
  line.own_slave = s;
  line.closes = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (line.closes >= 0 &&
      inotify_add_watch(line.closes, name, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    close(line.closes);
    line.closes = -1;
  }
  return true;
}

bool open_device(Line& line, const char* path, bool report) {
  const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0 || !platform::set_raw_line(fd)) {
    if (report) std::fprintf(stderr, "zarnsim: %s: %s\n", path, std::strerror(errno));
    if (fd >= 0) close(fd);
    return false;
  }
  line.fd = fd;
  line.path = path;
  return true;
}

// Points `link` at `target`, replacing an older link but never another kind of file.
bool update_link(const char* link, const std::string& target) {
  struct stat st {};
  if (lstat(link, &st) == 0 && !S_ISLNK(st.st_mode)) {
    std::fprintf(stderr, "zarnsim: %s exists and is not a symbolic link\n", link);
    return false;
  }
  char tmp[PATH_MAX];
  // The new link is made under a temporary name holding the process id, then renamed over the old
  // one. rename replaces it in one step, so a program opening the link finds either the old target
  // or the new one.
  const int w = std::snprintf(tmp, sizeof tmp, "%s.%ld.tmp", link, static_cast<long>(getpid()));
  if (w < 0 || static_cast<size_t>(w) >= sizeof tmp) {
    std::fprintf(stderr, "zarnsim: link path too long: %s\n", link);
    return false;
  }
  // symlink fails if the name exists, so a leftover from an earlier run with the same process id
  // is removed first.
  unlink(tmp);
  if (symlink(target.c_str(), tmp) != 0 || rename(tmp, link) != 0) {
    std::fprintf(stderr, "zarnsim: %s: %s\n", link, std::strerror(errno));
    unlink(tmp);
    return false;
  }
  return true;
}

void announce(const Line& line) {
  std::printf("%s\n", line.path.c_str());
  // Output to a pipe or file is buffered in full, so without the flush a script waiting for the
  // path would not get it while the program runs.
  std::fflush(stdout);
}

// Tries both files even if the first fails, so one bad path does not cost the other memory image.
bool save_all(zsim::PosTerminal& t, const Config& c) {
  bool ok = true;
  if (c.save_ram != nullptr && !t.save_ram(c.save_ram)) {
    std::fprintf(stderr, "zarnsim: %s\n", t.error().c_str());
    ok = false;
  }
  if (c.save_flash != nullptr && !t.save_flash(c.save_flash)) {
    std::fprintf(stderr, "zarnsim: %s\n", t.error().c_str());
    ok = false;
  }
  return ok;
}

// Timing of the exchanges as this end of the line sees them, for benchmarks.
struct Stats {
  int64_t reply_end_ns = -1;    // the last byte of a reply went out; -1: none since
  int64_t frame_start_ns = -1;  // the first byte after the line was quiet
  int64_t first_memory_ns = -1;
  int64_t last_memory_end_ns = -1;
  int64_t memory_exchanges = 0;
  int64_t bytes_received = 0;
  bool memory_reply_pending = false;
  std::vector<int64_t> reactions_ns;  // reply end to the next frame's first byte

  void received(size_t n, int64_t now_ns) {
    bytes_received += static_cast<int64_t>(n);
    // Only the first read of a frame sets the start; later pieces of the same frame leave it
    // alone.
    if (frame_start_ns < 0) frame_start_ns = now_ns;
    if (reply_end_ns >= 0) {
      // Beyond a second it is the operator, not the program, that is being waited for.
      if (now_ns - reply_end_ns < 1'000'000'000) reactions_ns.push_back(now_ns - reply_end_ns);
      reply_end_ns = -1;
    }
  }
  // memory_frames_before has to be the sum of reads and writes taken before the bytes went to the
  // terminal. The difference is the number of exchanges, so two frames arriving in one read count
  // as two.
  void frames_done(int64_t memory_frames_before, const zsim::PosTerminal& term) {
    const int64_t now = term.counters().reads + term.counters().writes;
    if (now > memory_frames_before) {
      memory_exchanges += now - memory_frames_before;
      // The span begins with the first byte of the frame, not with the moment it was complete, so
      // the line time of the request is included.
      if (first_memory_ns < 0) first_memory_ns = frame_start_ns;
      memory_reply_pending = true;
    }
  }
  // Called on many passes of the loop, but only the first one after received bytes has an effect.
  // The end of the memory span moves only if a memory exchange took place since the last idle
  // point.
  void line_idle(int64_t now_ns) {
    if (frame_start_ns < 0) return;  // nothing was received since the last reply
    reply_end_ns = now_ns;
    frame_start_ns = -1;
    if (memory_reply_pending) last_memory_end_ns = now_ns;
    memory_reply_pending = false;
  }
  // Sorts reactions_ns in place, so the order of arrival is gone afterwards. The result covers
  // fclose too, because a full disk may show only when the buffer is flushed.
  bool write(const char* path) {
    std::FILE* f = std::fopen(path, "w");
    if (f == nullptr) return false;
    std::sort(reactions_ns.begin(), reactions_ns.end());
    // Picks a sample without interpolation, rounding the index down. With 10 samples the median is
    // index 4 (0.5 * 9 = 4.5), the 90th percentile index 8 and the maximum index 9. No samples
    // give 0.
    auto at = [&](double q) {
      if (reactions_ns.empty()) return 0.0;
      const auto i = static_cast<size_t>(q * static_cast<double>(reactions_ns.size() - 1));
      return static_cast<double>(reactions_ns[i]) / 1000.0;
    };
    const int64_t span =
        first_memory_ns >= 0 && last_memory_end_ns >= 0 ? last_memory_end_ns - first_memory_ns : 0;
    std::fprintf(f, "memory_exchanges %lld\n", static_cast<long long>(memory_exchanges));
    std::fprintf(f, "memory_span_us %.1f\n", static_cast<double>(span) / 1000.0);
    std::fprintf(f, "bytes_received %lld\n", static_cast<long long>(bytes_received));
    std::fprintf(f, "reactions %zu\n", reactions_ns.size());
    std::fprintf(f, "reaction_median_us %.1f\n", at(0.5));
    std::fprintf(f, "reaction_p90_us %.1f\n", at(0.9));
    std::fprintf(f, "reaction_max_us %.1f\n", at(1.0));
    return std::fclose(f) == 0;
  }
};

// Each pass reopens a lost device if it is time, collects due reply bytes, writes what the line
// takes, handles a hang-up, then sleeps until the next deadline or event and passes received bytes
// to the terminal. Returns 0 after a stop signal and 1 on an error; closing the line is left to
// the caller.
int serve(zsim::PosTerminal& term, const Config& cfg, Line& line, Stats& stats) {
  constexpr int64_t kHangUpSettleMs = 100;  // lets the reader take the bytes before the cut
  constexpr int64_t kFirstBackoffMs = 10;
  constexpr int64_t kMaxBackoffMs = 2000;
  std::deque<uint8_t> pending;  // reply bytes due but not yet taken by the line
  int64_t hang_up_at = zsim::PosTerminal::kNone;
  int64_t backoff_ms = kFirstBackoffMs;
  int64_t resume_at = 0;  // while the line is down: when to look at it again
  bool line_down = false;
  uint8_t buf[4096];

  while (g_stop == 0) {
    const int64_t now_ns = mono_ns();
    const int64_t now = now_ns / 1'000'000;

    if (line_down && now >= resume_at) {
      // A pseudo-terminal was never closed here, so it only has its pause ended. A device has to
      // be opened again, with waits of 10, 20, 40 ms and so on, up to 2000 ms.
      if (cfg.device == nullptr || open_device(line, cfg.device, false)) {
        line_down = false;
        backoff_ms = kFirstBackoffMs;
      } else {
        resume_at = now + backoff_ms;
        backoff_ms = std::min(backoff_ms * 2, kMaxBackoffMs);
      }
    }

    // The terminal is drained even when nobody listens, so that its reply runs to its end; the
    // bytes are then thrown away instead of being queued for the next program.
    for (size_t n; (n = term.transmit_ns(buf, sizeof buf, now_ns)) > 0;)
      if (line.listened_to()) pending.insert(pending.end(), buf, buf + n);

    while (!pending.empty() && line.fd >= 0 && !line_down) {
      uint8_t chunk[4096];
      const size_t n = std::min(pending.size(), sizeof chunk);
      std::copy_n(pending.begin(), n, chunk);
      const ssize_t w = write(line.fd, chunk, n);
      // The line is full or failed. The rest stays in pending, and a non-empty pending asks for
      // POLLOUT below, so the write goes on when there is room.
      if (w <= 0) break;
      pending.erase(pending.begin(), pending.begin() + w);
    }
    // All three conditions are needed: a reply may still sit in our queue, be only partly due, or
    // not have started because the request is incomplete.
    if (pending.empty() && !term.mid_frame() && !term.replying()) stats.line_idle(mono_ns());

    // The hang-up waits until the bytes before it are written, then the settle time passes. The
    // first pass only sets hang_up_at; the deadline below wakes the loop when it is reached.
    if (term.hung_up() && pending.empty()) {
      if (hang_up_at == zsim::PosTerminal::kNone) hang_up_at = now + kHangUpSettleMs;
      if (now >= hang_up_at) {
        hang_up_at = zsim::PosTerminal::kNone;
        if (cfg.device == nullptr) {
          line.close_all();
          if (!open_pty(line)) return 1;
          if (cfg.link != nullptr && !update_link(cfg.link, line.path)) return 1;
          announce(line);
        } else {
          tcflush(line.fd, TCIOFLUSH);
        }
        // Clears the hung-up state, without which the next pass would start another hang-up. The
        // continue then rebuilds the deadline and poll set for the new descriptor.
        term.reconnect();
        continue;
      }
    }

    // Reply bytes are due to the microsecond: the pacing must not round each to a whole
    // millisecond.
    int64_t deadline = term.next_output_ns();
    if (hang_up_at != zsim::PosTerminal::kNone)
      deadline = std::min(deadline, hang_up_at * 1'000'000);
    if (line_down) deadline = std::min(deadline, resume_at * 1'000'000);
    timespec timeout{};
    timespec* wait_for = nullptr;
    if (deadline != zsim::PosTerminal::kNone) {
      // The clock is read again, since the work above took time. A deadline already passed gives
      // 0, so ppoll() only checks; the upper limit is about 24.8 days, after which the loop simply
      // computes the wait again.
      const int64_t left = std::clamp<int64_t>(deadline - mono_ns(), 0, INT_MAX * 1'000'000LL);
      timeout.tv_sec = static_cast<time_t>(left / 1'000'000'000);
      timeout.tv_nsec = static_cast<long>(left % 1'000'000'000);
      wait_for = &timeout;
    }

    // poll skips entries with a negative descriptor, so a line that is down or has no watch keeps
    // its place in the array and the indexes stay fixed.
    pollfd fds[3] = {{g_signal_pipe[0], POLLIN, 0}, {-1, 0, 0}, {line.closes, POLLIN, 0}};
    if (!line_down && line.fd >= 0) {
      fds[1].fd = line.fd;
      // POLLOUT is asked for only with bytes waiting. An idle line is almost always writable and
      // would make the loop spin.
      fds[1].events = static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT));
    }
    const int r = ppoll(fds, 3, wait_for, nullptr);
    if (r < 0) {
      if (errno == EINTR) continue;
      std::perror("zarnsim: poll");
      return 1;
    }
    if (g_stop != 0) break;
    // Opens and closes first: bytes read below came after them.
    if (fds[2].fd >= 0 && (fds[2].revents & POLLIN) != 0) {
      alignas(inotify_event) char events[4096];
      for (ssize_t n; (n = read(line.closes, events, sizeof events)) > 0;) {
        // One read can return several events of different lengths, so each step adds the header
        // and its ev.len. Copying the header out avoids reading it through a cast pointer.
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
          inotify_event ev;
          std::memcpy(&ev, events + at, sizeof ev);
          if ((ev.mask & IN_OPEN) != 0) ++line.openers;
          // The check on openers keeps the count from going negative on a close whose open was not
          // counted.
          if ((ev.mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0 && line.openers > 0) {
            if (--line.openers == 0) {
              // The last program has gone: this drops what it left unread in the slave's input
              // queue, and pending what had not yet been written.
              tcflush(line.own_slave, TCIFLUSH);
              pending.clear();
            }
          }
          at += static_cast<ssize_t>(sizeof(inotify_event) + ev.len);
        }
      }
    }
    const short rev = fds[1].revents;
    if (fds[1].fd < 0 || rev == 0) continue;

    bool lost = (rev & POLLNVAL) != 0;
    // Input is read before a hang-up is considered, because both flags can be set together and the
    // last bytes would otherwise be lost. The loop reads until the line is empty, stamping each
    // piece with its own time.
    if ((rev & POLLIN) != 0) {
      for (;;) {
        const ssize_t got = read(line.fd, buf, sizeof buf);
        if (got > 0) {
          const int64_t at = mono_ns();
          // Has to be taken before receive_ns, which may raise these counters; frames_done works
          // from the difference.
          const int64_t memory_frames = term.counters().reads + term.counters().writes;
          stats.received(static_cast<size_t>(got), at);
          term.receive_ns(buf, static_cast<size_t>(got), at);
          stats.frames_done(memory_frames, term);
          continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) break;
        lost = true;  // end of file or EIO: the other side is gone
        break;
      }
    } else if ((rev & (POLLHUP | POLLERR)) != 0) {
      lost = true;
    }
    if (lost) {
      // A device that went away is reopened; a pseudo-terminal whose slave has no
      // reader is looked at again later. Either way poll() does not spin on it.
      if (cfg.device != nullptr) {
        close(line.fd);
        line.fd = -1;
      }
      line_down = true;
      resume_at = mono_ms() + backoff_ms;
      backoff_ms = std::min(backoff_ms * 2, kMaxBackoffMs);
    } else if ((rev & POLLIN) != 0) {
      // Real input shows that the line works, so the next loss starts again from the shortest
      // wait.
      backoff_ms = kFirstBackoffMs;
    }
  }
  return 0;
}

}  // namespace

// Exit status 2 means bad options, or a log or memory file that could not be opened or loaded; 1
// means a failure of the line, the statistics or the saving; 0 is a normal stop.
int main(int argc, char** argv) {
  const Config cfg = parse_args(argc, argv);
  zsim::PosTerminal term(cfg.options);

  std::FILE* log = nullptr;
  if (cfg.log != nullptr) {
    log = std::fopen(cfg.log, "a");
    if (log == nullptr) {
      std::fprintf(stderr, "zarnsim: %s: %s\n", cfg.log, std::strerror(errno));
      return 2;
    }
    term.set_log(log);
  }
  if ((cfg.load_ram != nullptr && !term.load_ram(cfg.load_ram)) ||
      (cfg.load_flash != nullptr && !term.load_flash(cfg.load_flash))) {
    std::fprintf(stderr, "zarnsim: %s\n", term.error().c_str());
    return 2;
  }

  // The pipe has to exist before the handlers are installed, because they write to it. Its write
  // end is non-blocking so that a handler can never hang on a full pipe.
  if (pipe(g_signal_pipe) != 0 || !set_nonblock(g_signal_pipe[0]) ||
      !set_nonblock(g_signal_pipe[1])) {
    std::perror("zarnsim: pipe");
    return 1;
  }
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  // A write to a line whose other side is gone then returns an error instead of ending the program
  // before the memory is saved.
  signal(SIGPIPE, SIG_IGN);

  Line line;
  if (cfg.device != nullptr ? !open_device(line, cfg.device, true) : !open_pty(line)) return 1;
  if (cfg.link != nullptr && !update_link(cfg.link, line.path)) {
    line.close_all();
    return 1;
  }
  announce(line);

  Stats stats;
  int status = serve(term, cfg, line, stats);
  // Also reached when serve() failed, so the timings, and below them the memory, are still
  // written.
  if (cfg.stats != nullptr && !stats.write(cfg.stats)) {
    std::fprintf(stderr, "zarnsim: %s: %s\n", cfg.stats, std::strerror(errno));
    if (status == 0) status = 1;
  }

  line.close_all();
  if (cfg.link != nullptr) unlink(cfg.link);
  const bool saved = save_all(term, cfg);
  if (log != nullptr) std::fclose(log);
  // A failure of the line or the statistics decides the status first; a failed save shows only if
  // all else went well.
  return status != 0 ? status : (saved ? 0 : 1);
}
