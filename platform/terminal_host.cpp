#include "platform/terminal_host.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/cp437.h"
#include "platform/line_wait.h"
#include "platform/screen.h"
#include "platform/terminal_type.h"

namespace platform {
namespace {

// ---- Signals: handlers only note the signal; the waits unwind through exit_program. ----
volatile sig_atomic_t g_quit_signal = 0;

// What puts the terminal back, on the way out and from a crash handler: the settings the
// terminal had, and the terminal's strings that restore the screen (an async-signal-safe
// write). Filled in once, when the terminal is taken over.
struct CrashRestore {
  struct termios saved_tty {};
  bool saved_tty_valid = false;
  std::array<char, 128> reset{};
  std::size_t reset_len = 0;
};
CrashRestore g_crash_restore;

extern "C" {
static void on_quit_signal(int sig) {
  g_quit_signal = sig;
}

static void on_crash_signal(int sig) {
  const CrashRestore& r = g_crash_restore;
  if (r.saved_tty_valid) tcsetattr(STDIN_FILENO, TCSANOW, &r.saved_tty);
  if (r.reset_len > 0) {
    ssize_t w = ::write(STDOUT_FILENO, r.reset.data(), r.reset_len);
    (void)w;
  }
  signal(sig, SIG_DFL);
  raise(sig);
}
}  // extern "C"

void append_crash_reset(const char* s) {
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return;
  CrashRestore& r = g_crash_restore;
  const std::size_t n = std::strlen(s);
  if (r.reset_len + n >= r.reset.size()) return;
  std::memcpy(r.reset.data() + r.reset_len, s, n);
  r.reset_len += n;
}

// PC colour number -> curses colour.
constexpr std::array<short, 8> kPcToCurses = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                              COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                              COLOR_YELLOW, COLOR_WHITE};

struct ExtendedKey {
  int curses_code;
  int scan;
};

// PC scan codes of the extended keys a terminal can send.
constexpr std::array<ExtendedKey, 20> kExtendedKeys = {{
    {KEY_F(1), 0x3B}, {KEY_F(2), 0x3C},  {KEY_F(3), 0x3D},  {KEY_F(4), 0x3E},  {KEY_F(5), 0x3F},
    {KEY_F(6), 0x40}, {KEY_F(7), 0x41},  {KEY_F(8), 0x42},  {KEY_F(9), 0x43},  {KEY_F(10), 0x44},
    {KEY_UP, 0x48},   {KEY_DOWN, 0x50},  {KEY_LEFT, 0x4B},  {KEY_RIGHT, 0x4D}, {KEY_HOME, 0x47},
    {KEY_END, 0x4F},  {KEY_PPAGE, 0x49}, {KEY_NPAGE, 0x51}, {KEY_IC, 0x52},    {KEY_DC, 0x53},
}};

struct CommonSequence {
  const char* seq;
  int curses_code;
};

constexpr std::array<CommonSequence, 42> kCommonSequences = {{
    {"\033[1~", KEY_HOME},  {"\033[7~", KEY_HOME},  {"\033[H", KEY_HOME},    {"\033OH", KEY_HOME},
    {"\033[4~", KEY_END},   {"\033[8~", KEY_END},   {"\033[F", KEY_END},     {"\033OF", KEY_END},
    {"\033[A", KEY_UP},     {"\033[B", KEY_DOWN},   {"\033[C", KEY_RIGHT},   {"\033[D", KEY_LEFT},
    {"\033OA", KEY_UP},     {"\033OB", KEY_DOWN},   {"\033OC", KEY_RIGHT},   {"\033OD", KEY_LEFT},
    {"\033[5~", KEY_PPAGE}, {"\033[6~", KEY_NPAGE}, {"\033[2~", KEY_IC},     {"\033[3~", KEY_DC},
    {"\033OP", KEY_F(1)},   {"\033OQ", KEY_F(2)},   {"\033OR", KEY_F(3)},    {"\033OS", KEY_F(4)},
    {"\033[11~", KEY_F(1)}, {"\033[12~", KEY_F(2)}, {"\033[13~", KEY_F(3)},  {"\033[14~", KEY_F(4)},
    {"\033[[A", KEY_F(1)},  {"\033[[B", KEY_F(2)},  {"\033[[C", KEY_F(3)},   {"\033[[D", KEY_F(4)},
    {"\033[[E", KEY_F(5)},  {"\033[15~", KEY_F(5)}, {"\033[17~", KEY_F(6)},  {"\033[18~", KEY_F(7)},
    {"\033[19~", KEY_F(8)}, {"\033[20~", KEY_F(9)}, {"\033[21~", KEY_F(10)}, {"\033[E", KEY_B2},
    {"\033OE", KEY_B2},     {"\033OM", KEY_ENTER},
}};

constexpr int kScanCtrlHome = 0x77;
constexpr int kScanCtrlEnd = 0x75;
constexpr int kForeignKey = 255;

// The screen of record is compared as bytes.
static_assert(sizeof(Cell) == 2);

// The keyboard as a descriptor for the waits. Standard input is put once into an epoll set,
// which the waits poll beside the line: poll() on the terminal itself would sign up for its
// tty every time, as costly as the wait on the line. Without epoll, standard input is polled.
class KeyboardWatch {
 public:
  KeyboardWatch() = default;
  KeyboardWatch(const KeyboardWatch&) = delete;
  KeyboardWatch& operator=(const KeyboardWatch&) = delete;
  ~KeyboardWatch() {
    if (epoll_fd_ >= 0) ::close(epoll_fd_);
  }

  void open() {
    if (epoll_fd_ >= 0) return;
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd_ < 0) return;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = STDIN_FILENO;
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, STDIN_FILENO, &ev) != 0) {
      ::close(epoll_fd_);
      epoll_fd_ = -1;
    }
  }

  int fd() const { return epoll_fd_ >= 0 ? epoll_fd_ : STDIN_FILENO; }

  // What standard input has to report, given what poll() said of fd(); EPOLLIN, EPOLLHUP
  // and EPOLLERR are POLLIN, POLLHUP and POLLERR.
  short events(short revents) const {
    if (epoll_fd_ < 0 || revents == 0) return revents;
    epoll_event ev{};
    const int n = epoll_wait(epoll_fd_, &ev, 1, 0);
    if (n < 0) return POLLIN;  // let the reading find out
    if (n == 0) return 0;
    return static_cast<short>(ev.events & (EPOLLIN | EPOLLHUP | EPOLLERR));
  }

 private:
  int epoll_fd_ = -1;
};

class TerminalHost final : public RealClockHost {
 public:
  int poll_key() override {
    start();
    // A transfer asks between every two blocks; the terminal is read at most once a
    // millisecond for it, counting the waits' looks (a wait reads it as soon as a key comes).
    if (count_ == 0) {
      const int64_t now = mono_us();
      if (now - keys_read_us_ >= kKeyLookUs) {
        keys_read_us_ = now;
        pump_keys();
      }
    }
    check_quit();
    if (count_ == 0) return 0;
    const int k = keys_[head_];
    head_ = (head_ + 1) % keys_.size();
    --count_;
    return k;
  }

  unsigned wait(int64_t deadline_ms, unsigned wake_on) override {
    start();
    // Received bytes are taken as poll() reports them, or once at every wake-up when they
    // are deferred; a device without a descriptor is looked at on every turn.
    const bool defer = (wake_on & kWakeDeferSerial) != 0;
    bool polled = false;
    for (;;) {
      check_quit();
      SerialDevice* dev = attached_serial();
      const int dev_fd = dev != nullptr ? dev->fd() : -1;
      if (dev != nullptr && dev_fd < 0) dev->service(0);
      unsigned ready = 0;
      if (count_ > 0) ready |= kWakeKey;
      if (dev != nullptr && dev->rx_ready()) ready |= kWakeSerial;
      if ((ready & wake_on) != 0 || (defer && dev != nullptr && dev->gone())) return ready;
      // One clock reading serves the whole turn.
      const int64_t now_us = mono_us();
      const int64_t now = now_us / 1000;
      // A wait whose deadline has passed still looks at the line once.
      if (polled && now >= deadline_ms) return ready;
      // A request waiting to go out goes before the screen is painted, so the paint does
      // not hold up the terminal's reply.
      if (dev_fd >= 0 && dev->want_write()) dev->send();
      // A fast line turns blocks round far quicker than an eye can follow: paint at most
      // once a frame, and sleep no longer than the frame so a deferred paint still comes.
      const int64_t paint_in_us = painted_us_ + kFrameUs - now_us;
      const bool changed = force_ || screen_changed();
      const bool paint_later = !force_ && paint_in_us > 0 && changed;
      if (!paint_later && present(changed)) painted_us_ = now_us;

      std::array<pollfd, 2> fds{};
      nfds_t n = 0;
      const bool want_keys = count_ < keys_.size() && !stdin_gone_;
      if (want_keys) fds[n++] = pollfd{keyboard_.fd(), POLLIN, 0};
      int dev_slot = -1;
      if (dev_fd >= 0) {
        dev_slot = static_cast<int>(n);
        fds[n++] = line_poll_entry(*dev, defer);
      }
      int timeout = wait_timeout_ms(deadline_ms, dev, now);
      if (paint_later) {
        const int frame_left = static_cast<int>((paint_in_us + 999) / 1000);
        if (timeout < 0 || frame_left < timeout) timeout = frame_left;
      }
      const int r = ::poll(fds.data(), n, timeout);
      polled = true;
      if (r < 0) {
        // A signal: a window-size change shows up as a key event that resizes curses.
        if (errno == EINTR) pump_keys();
        continue;
      }
      // The keyboard was looked at by this poll: poll_key need not read it again so soon.
      if (want_keys) keys_read_us_ = now_us;
      const short key_events = want_keys ? keyboard_.events(fds[0].revents) : 0;
      if (key_events != 0) {
        if ((key_events & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
          // The terminal went away (its reads now end at once, so POLLIN comes with the
          // hang-up): nobody is left to answer, so leave as on a hang-up.
          stdin_gone_ = true;
          g_quit_signal = SIGHUP;
        } else {
          pump_keys();
        }
      }
      if (dev_slot >= 0 && attached_serial() == dev && (defer || fds[dev_slot].revents != 0))
        dev->service(fds[dev_slot].revents);
    }
  }

  void bell() override {
    start();
    ::beep();
  }

  [[noreturn]] void exit_program(int status) override {
    run_exit_hooks();
    stop();
    std::fflush(stdout);
    std::exit(status);
  }

  void start() {
    if (started_) return;
    started_ = true;
    // Without a terminal on both sides no key can ever come and nothing can be seen: say so
    // and leave, rather than wait for keys that cannot come.
    if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
      std::fputs("zarnxu: standard input and output must be a terminal\n", stderr);
      std::exit(1);
    }
    // A type that cannot show the screens would leave fragments of boxes and keys acting
    // blind: it is refused, by name, before the screen is taken.
    char why[160];
    if (!terminal_type_usable(std::getenv("TERM"), why, sizeof why)) {
      std::fprintf(stderr, "zarnxu: %s\n", why);
      std::exit(1);
    }
    if (tcgetattr(STDIN_FILENO, &g_crash_restore.saved_tty) == 0)
      g_crash_restore.saved_tty_valid = true;
    if (newterm(nullptr, stdout, stdin) == nullptr) {
      std::fprintf(stderr, "zarnxu: the terminal '%s' cannot be set up\n", std::getenv("TERM"));
      std::exit(1);
    }
    // Esc alone must arrive at once, not after curses' default second; ESCDELAY still rules.
    if (std::getenv("ESCDELAY") == nullptr) set_escdelay(25);
    const char* enc = nl_langinfo_codeset();
    utf8_ = enc != nullptr && (std::strcmp(enc, "UTF-8") == 0 || std::strcmp(enc, "utf8") == 0);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    leaveok(stdscr, FALSE);
    if (has_colors() && start_color() == OK && COLORS >= 8 && COLOR_PAIRS >= 65) {
      colour_ = true;
      for (short bg = 0; bg < 8; ++bg)
        for (short fg = 0; fg < 8; ++fg)
          init_pair(static_cast<short>(1 + bg * 8 + fg), kPcToCurses[fg], kPcToCurses[bg]);
    }
    define_extra_keys();
    keyboard_.open();
    // Until curses has once left the screen and come back, it hands every cursor movement to
    // the terminal on its own: a paint of the progress bars would go out as one write for
    // each piece. Leaving and coming back now, before anything is shown, lets each paint go
    // out whole.
    endwin();
    refresh();
    getmaxyx(stdscr, rows_, cols_);
    for (const char* cap : {"rmcup", "cnorm", "sgr0"}) {
      char name[8];
      std::snprintf(name, sizeof name, "%s", cap);
      append_crash_reset(tigetstr(name));
    }

    struct sigaction sa {};
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(s, &sa, nullptr);
    struct sigaction crash {};
    crash.sa_handler = on_crash_signal;
    sigemptyset(&crash.sa_mask);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(s, &crash, nullptr);
    // A file-size limit then fails the write with EFBIG, which the files take as a full
    // disk: the operation says so and the program goes on, instead of dying with the
    // terminal raw.
    signal(SIGXFSZ, SIG_IGN);
    force_ = true;
  }

  void stop() {
    if (!started_ || stopped_) return;
    stopped_ = true;
    curs_set(1);
    endwin();
    if (g_crash_restore.saved_tty_valid)
      tcsetattr(STDIN_FILENO, TCSANOW, &g_crash_restore.saved_tty);
  }

 private:
  static const char* nl_langinfo_codeset() {
    const char* loc = std::setlocale(LC_CTYPE, nullptr);
    if (loc == nullptr) return nullptr;
    // Locale names such as en_US.UTF-8 or C.utf8 carry the code set after the dot.
    const char* dot = std::strchr(loc, '.');
    if (dot == nullptr) return nullptr;
    return dot + 1;
  }

  void define_extra_keys() {
    int next_code = KEY_MAX + 100;
    auto define = [&](const char* seq, int* code) {
      if (seq == nullptr || seq == reinterpret_cast<const char*>(-1) || seq[0] == '\0') return;
      int existing = key_defined(seq);
      if (existing > 0) {
        if (*code < 0)
          *code = existing;
        else if (existing != *code)
          define_key(seq, *code);
        return;
      }
      if (*code < 0) *code = next_code++;
      define_key(seq, *code);
    };
    char name_home[] = "kHOM5";
    char name_end[] = "kEND5";
    define(tigetstr(name_home), &extra_keys_.ctrl_home);
    define(tigetstr(name_end), &extra_keys_.ctrl_end);
    // xterm-style and rxvt-style forms, for terminals whose description lacks them.
    define("\033[1;5H", &extra_keys_.ctrl_home);
    define("\033[1;5F", &extra_keys_.ctrl_end);
    define("\033[7^", &extra_keys_.ctrl_home);
    define("\033[8^", &extra_keys_.ctrl_end);
    define("\033[1;5~", &extra_keys_.ctrl_home);
    define("\033[4;5~", &extra_keys_.ctrl_end);
    // The forms common terminals send for the plain keys, where TERM describes another
    // terminal (xterm inside tmux or screen, PuTTY, rxvt, the Linux console).
    for (const CommonSequence& c : kCommonSequences)
      if (key_defined(c.seq) <= 0) define_key(c.seq, c.curses_code);
  }

  void check_quit() {
    if (g_quit_signal != 0) {
      const int sig = g_quit_signal;
      g_quit_signal = 0;
      exit_program(128 + sig);
    }
  }

  void push_key(int k) {
    if (count_ == keys_.size()) return;
    keys_[(head_ + count_) % keys_.size()] = k;
    ++count_;
  }

  void pump_keys() {
    while (count_ < keys_.size()) {
      wint_t ch = 0;
      int status = wget_wch(stdscr, &ch);
      if (status == ERR) break;
      if (status == KEY_CODE_YES && ch == KEY_RESIZE) {
        handle_resize();
        continue;
      }
      int k = translate_curses_key(status, static_cast<unsigned>(ch), extra_keys_);
      if (status == OK && ch == 27) {
        // Esc that curses could not match with what follows: an escape sequence of a key
        // it does not know. Take it whole as one refused key, so its tail does not arrive
        // as Esc (which leaves screens) followed by stray characters.
        // Anything else right behind the Esc (within the escape delay) is a chord such as
        // Alt-S: one refused key too, not Esc and a letter that would leave a screen and
        // then act on the next one.
        wint_t next = 0;
        status = wget_wch(stdscr, &next);
        if (status == OK && (next == '[' || next == 'O')) {
          skip_sequence_tail(next == '[');
          k = kForeignKey;
        } else if (status == KEY_CODE_YES && next == KEY_RESIZE) {
          deliver(k);
          handle_resize();
          continue;
        } else if (status != ERR) {
          k = kForeignKey;
        }
      }
      deliver(k);
    }
  }

  // The rest of a CSI (parameters, intermediates, a final byte) or SS3 (one byte) sequence.
  static void skip_sequence_tail(bool csi) {
    for (int i = 0; i < 16; ++i) {
      wint_t c = 0;
      if (wget_wch(stdscr, &c) != OK) return;
      if (!csi || (c >= 0x40 && c <= 0x7E)) return;
    }
  }

  // A key for the program; while the window is too small to show the screen, the screen
  // cannot be seen, so the key is refused rather than acted on blindly.
  // Ctrl-C and q are the way out there, as the message says: a window that cannot be made
  // larger must not leave closing it as the only one.
  void deliver(int k) {
    if (k == 0) return;
    if (rows_ < kRows || cols_ < kCols) {
      // During a transfer Ctrl-C stops it (as F6), blind or not; leaving is for afterwards.
      if (k == 3 && transfer_running()) {
        push_key(k);
        return;
      }
      if ((k == 3 || k == 'q' || k == 'Q') && !transfer_running()) exit_program(0);
      ::beep();
      return;
    }
    push_key(k);
  }

  void handle_resize() {
    int rows = 0, cols = 0;
    getmaxyx(stdscr, rows, cols);
    if (rows != rows_ || cols != cols_) {
      rows_ = rows;
      cols_ = cols;
      force_ = true;
    }
  }

  cchar_t cell_char(const Cell& c) const {
    attr_t attrs = A_NORMAL;
    short pair = 0;
    const int fg = c.attr & 7;
    const int bg = (c.attr >> 4) & 7;
    if ((c.attr & 0x08) != 0) attrs |= A_BOLD;
    if ((c.attr & 0x80) != 0) attrs |= A_BLINK;
    if (colour_) {
      pair = static_cast<short>(1 + bg * 8 + fg);
    } else if (bg != 0) {
      attrs |= A_REVERSE;
    }
    cchar_t out{};
    wchar_t wc[2] = {L' ', L'\0'};
    if (utf8_) {
      wc[0] = static_cast<wchar_t>(kCp437[c.ch]);
      setcchar(&out, wc, attrs, pair, nullptr);
      return out;
    }
    const cchar_t* line = nullptr;
    // Half blocks keep their height where the terminal has scan-line glyphs.
    if (c.ch == 0xDC)
      line = WACS_S9;
    else if (c.ch == 0xDF)
      line = WACS_S1;
    else
      switch (line_glyph(c.ch)) {
        case LineGlyph::kHLine:
          line = WACS_HLINE;
          break;
        case LineGlyph::kVLine:
          line = WACS_VLINE;
          break;
        case LineGlyph::kUlCorner:
          line = WACS_ULCORNER;
          break;
        case LineGlyph::kUrCorner:
          line = WACS_URCORNER;
          break;
        case LineGlyph::kLlCorner:
          line = WACS_LLCORNER;
          break;
        case LineGlyph::kLrCorner:
          line = WACS_LRCORNER;
          break;
        case LineGlyph::kTeeDown:
          line = WACS_TTEE;
          break;
        case LineGlyph::kTeeUp:
          line = WACS_BTEE;
          break;
        case LineGlyph::kTeeRight:
          line = WACS_LTEE;
          break;
        case LineGlyph::kTeeLeft:
          line = WACS_RTEE;
          break;
        case LineGlyph::kCross:
          line = WACS_PLUS;
          break;
        case LineGlyph::kBlock:
          line = WACS_BLOCK;
          break;
        case LineGlyph::kNone:
          break;
      }
    if (line != nullptr) {
      out = *line;
      out.attr = (out.attr & A_ALTCHARSET) | attrs;
      if (colour_) out.ext_color = pair;
      return out;
    }
    wc[0] = static_cast<wchar_t>(ascii_fallback(c.ch));
    setcchar(&out, wc, attrs, pair, nullptr);
    return out;
  }

  // True when the screen of record differs from what the terminal shows. Only a screen
  // written since the last paint is compared, and only until a difference is found: it then
  // waits for its paint. One written back to what is shown counts as shown again.
  bool screen_changed() {
    ScreenBuffer& s = screen();
    if (small_shown_ || unpainted_) return true;
    if (!s.dirty) return false;
    if (s.cursor_visible() != cursor_shown_ || s.cursor_row != painted_row_ ||
        s.cursor_col != painted_col_ ||
        std::memcmp(shown_.data(), s.cells.data(), sizeof shown_) != 0) {
      unpainted_ = true;
      return true;
    }
    s.dirty = false;
    return false;
  }

  // Sends the difference between the screen of record and what the terminal shows; true
  // when anything was sent. `changed`: screen_changed(), as the caller found it.
  bool present(bool changed) {
    if (force_) {
      handle_resize();
      getmaxyx(stdscr, rows_, cols_);
    }
    ScreenBuffer& s = screen();
    if (rows_ < kRows || cols_ < kCols) {
      if (force_ || !small_shown_) show_too_small();
      return false;
    }
    const bool visible = s.cursor_visible();
    // Nothing changed since the last paint: nothing to send, and curses is left alone.
    if (!force_ && !changed) return false;
    if (force_ || small_shown_) {
      erase();
      small_shown_ = false;
      for (int i = 0; i < kCells; ++i) {
        shown_[i] = s.cells[i];
        const cchar_t cc = cell_char(s.cells[i]);
        mvadd_wch(i / kCols, i % kCols, &cc);
      }
      force_ = false;
    } else {
      for (int i = 0; i < kCells; ++i) {
        if (shown_[i] == s.cells[i]) continue;
        shown_[i] = s.cells[i];
        const cchar_t cc = cell_char(s.cells[i]);
        mvadd_wch(i / kCols, i % kCols, &cc);
      }
    }
    if (visible != cursor_shown_) {
      curs_set(visible ? 1 : 0);
      cursor_shown_ = visible;
    }
    move(s.cursor_row - 1, s.cursor_col - 1);
    painted_row_ = s.cursor_row;
    painted_col_ = s.cursor_col;
    s.dirty = false;
    unpainted_ = false;
    refresh();
    return true;
  }

  void show_too_small() {
    small_shown_ = true;
    force_ = false;
    erase();
    char line1[96];
    char line2[96];
    std::snprintf(line1, sizeof line1, "ZARNXU needs a window of %d x %d characters.", kCols,
                  kRows);
    std::snprintf(line2, sizeof line2, "This one is %d x %d: please make it larger.", cols_, rows_);
    const char* line3 = "Ctrl-C or q leaves the program.";
    const int width = cols_ > 0 ? cols_ : 0;
    if (rows_ >= 1) mvaddnstr(0, 0, line1, width);
    if (rows_ >= 2) mvaddnstr(1, 0, line2, width);
    if (rows_ >= 3) mvaddnstr(2, 0, line3, width);
    curs_set(0);
    cursor_shown_ = false;
    refresh();
  }

  bool started_ = false;
  bool stopped_ = false;
  bool utf8_ = false;
  bool colour_ = false;
  bool force_ = true;
  bool small_shown_ = false;
  bool unpainted_ = false;  // the screen of record was found to differ from what is shown
  bool cursor_shown_ = true;
  bool stdin_gone_ = false;
  KeyboardWatch keyboard_;
  ExtraKeyCodes extra_keys_;  // the curses codes given to Ctrl-Home and Ctrl-End
  int rows_ = 0;
  int cols_ = 0;
  static constexpr int64_t kKeyLookUs = 1000;
  int64_t keys_read_us_ = -kKeyLookUs;  // when poll_key or a wait last looked at the keyboard
  // At most 25 paints a second: smooth enough for the progress bars, and a fast line is not
  // kept waiting while curses works out a paint.
  static constexpr int64_t kFrameUs = 40000;
  int64_t painted_us_ = -kFrameUs;  // when the terminal was last painted
  int painted_row_ = 0;             // where the last paint left the cursor
  int painted_col_ = 0;
  std::array<Cell, kCells> shown_{};
  std::array<int, 64> keys_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace

int translate_curses_key(int status, unsigned code, ExtraKeyCodes extra) {
  if (status == KEY_CODE_YES) {
    const int c = static_cast<int>(code);
    if (c == KEY_BACKSPACE) return 8;
    if (c == KEY_ENTER) return 13;
    if (c == extra.ctrl_home) return -kScanCtrlHome;
    if (c == extra.ctrl_end) return -kScanCtrlEnd;
    for (const ExtendedKey& k : kExtendedKeys)
      if (k.curses_code == c) return -k.scan;
    if (c == KEY_MOUSE || c == KEY_RESIZE) return 0;
    return kForeignKey;  // a key the PC keyboard has no code for: refused like any other
  }
  if (status != OK) return 0;
  if (code == 0x7F) return 8;   // most terminals send DEL for Backspace
  if (code == '\n') return 13;  // Enter as a line feed
  if (code >= 0x80) return kForeignKey;
  return static_cast<int>(code);
}

std::unique_ptr<Host> make_terminal_host() {
  return std::make_unique<TerminalHost>();
}

}  // namespace platform
