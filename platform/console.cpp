// The console: screen drawing, line output to up to three places, keys.
//
// Two ways of showing the screen:
// - terminal (standard output is a terminal): cursor positioning with ANSI
//   sequences. Automatic wrapping at the right margin is switched off while
//   the program runs, so text beyond the last column is cut, exactly as the
//   shadow copy of the screen records it. The shadow copy lets the error box
//   be drawn over the screen and taken away again.
// - plain (anything else): no escape codes at all. A virtual cursor is kept,
//   and a move to another place becomes one line break, so line output reads
//   the same as it does in an alternate file.
//
// Screen output is collected in a buffer that goes out before every key
// wait, when it grows large and at the end.
#include "platform/console.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/files.hpp"
#include "platform/report.hpp"

namespace vx::console {

// Where lines go besides the screen: console echo, the alternate file and the
// printer file. Each thread that writes lines has its own (see ThreadLines).
struct Lines {
  bool echo = true;
  bool alt_on = false, prn_on = false, hold = false;
  files::OutFile alt, prn;
};

namespace {

constexpr std::size_t kFlushAt = 32 * 1024;
// A key that sends an escape sequence: a key press, but neither a character
// nor Esc.
constexpr int kSpecialKey = 256;

struct State {
  bool inited = false;
  bool term = false;            // standard output is a terminal
  bool stdin_tty = false;
  int rows = 25, cols = 80;
  int row = 0, col = 0;         // the cursor

  // Plain mode: whether the output line being written holds text already,
  // and the screen row it stands for.
  bool line_used = false;
  int line_row = 0;

  std::vector<std::string> shadow;   // terminal: what the screen shows
  std::string obuf;                  // screen bytes not yet written

  // Test routing.
  bool test = false;
  std::string* test_out = nullptr;
  std::string test_keys;
  std::size_t key_pos = 0;

  bool input_ended = false;          // standard input is at its end

  Lines lines;                       // the line outputs of the main thread

  bool wrap_off = false;             // terminal wrapping switched off by us

  // The error box.
  bool box = false;
  int box_top = 0, box_bottom = -1;
  int saved_row = 0, saved_col = 0;
};

// Never destroyed: the console is used up to the very end of the process.
State& S() {
  static State* s = new State;
  return *s;
}

// The line outputs of a thread that took its own; null: the main thread's.
thread_local Lines* t_lines = nullptr;
Lines& lines() { return t_lines ? *t_lines : S().lines; }

// Terminal modes, kept where a signal handler can reach them.
struct termios g_saved_termios;
volatile sig_atomic_t g_raw_active = 0;
volatile sig_atomic_t g_wrap_off = 0;

const char kWrapOn[] = "\x1b[?7h";
const char kWrapOff[] = "\x1b[?7l";

void write_fd(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere to show it
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

void restore_terminal_now() {
  if (g_raw_active) {
    ::tcsetattr(0, TCSANOW, &g_saved_termios);
    g_raw_active = 0;
  }
  if (g_wrap_off) {
    write_fd(1, kWrapOn, sizeof kWrapOn - 1);
    g_wrap_off = 0;
  }
}

void on_fatal_signal(int sig) {
  restore_terminal_now();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void install_signal_handlers() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction old;
    if (::sigaction(sig, nullptr, &old) != 0) continue;
    if (old.sa_handler != SIG_DFL) continue;  // ignored or taken by someone else
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
}

void at_exit() { shutdown(); }

bool terminal() { return !S().test && S().term; }

void flush_out() {
  State& s = S();
  if (s.obuf.empty()) return;
  write_fd(1, s.obuf.data(), s.obuf.size());
  s.obuf.clear();
}

void out(std::string_view bytes) {
  State& s = S();
  if (s.test) {
    if (s.test_out) s.test_out->append(bytes);
    return;
  }
  s.obuf.append(bytes);
  if (s.obuf.size() >= kFlushAt) flush_out();
}

State& init() {
  State& s = S();
  if (s.inited) return s;
  s.inited = true;
  s.term = ::isatty(1) == 1;
  s.stdin_tty = ::isatty(0) == 1;
  if (s.term) {
    struct winsize ws {};
    if (::ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      s.rows = ws.ws_row;
      s.cols = ws.ws_col;
    }
    s.shadow.assign(static_cast<std::size_t>(s.rows), std::string(static_cast<std::size_t>(s.cols), ' '));
    s.obuf.append(kWrapOff);
    s.wrap_off = true;
    g_wrap_off = 1;
  }
  if (s.term || s.stdin_tty) install_signal_handlers();
  std::atexit(at_exit);
  return s;
}

int clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

// --- terminal drawing -------------------------------------------------------

void term_goto(int r, int c) {
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", r + 1, c + 1);
  out(std::string_view(buf, static_cast<std::size_t>(n)));
}

void scroll_shadow() {
  State& s = S();
  std::rotate(s.shadow.begin(), s.shadow.begin() + 1, s.shadow.end());
  s.shadow.back().assign(static_cast<std::size_t>(s.cols), ' ');
}

// --- the screen as line output sees it --------------------------------------

void screen_break() {
  State& s = S();
  if (terminal()) {
    out("\r\n");
    if (s.row >= s.rows - 1)
      scroll_shadow();
    else
      ++s.row;
    s.col = 0;
    return;
  }
  out("\n");
  s.row = std::min(s.row + 1, s.rows - 1);
  s.col = 0;
  s.line_used = false;
  s.line_row = s.row;
}

void screen_text(std::string_view text) {
  if (text.empty()) return;
  State& s = S();
  if (terminal()) {
    std::size_t room = s.col < s.cols ? static_cast<std::size_t>(s.cols - s.col) : 0;
    std::size_t fits = std::min(text.size(), room);
    out(text.substr(0, fits));
    s.shadow[static_cast<std::size_t>(s.row)].replace(static_cast<std::size_t>(s.col), fits,
                                                      text.substr(0, fits));
    s.col = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(s.col) + text.size(),
                                                   static_cast<std::size_t>(s.cols - 1)));
    return;
  }
  out(text);
  s.col += static_cast<int>(text.size());
  s.line_used = true;
  s.line_row = s.row;
}

// Line output to the files that are on. `text` null: the bare line break.
void to_files(const std::string_view* text, bool with_break) {
  Lines& l = lines();
  if (l.alt_on && l.alt.is_open()) {
    if (with_break) l.alt.write("\n");
    if (text) l.alt.write(*text);
  }
  if (l.prn_on && !l.hold && l.prn.is_open()) {
    if (with_break) l.prn.write("\r\n");
    if (text) l.prn.write(*text);
  }
}

// --- keys ---------------------------------------------------------------------

void enter_raw() {
  struct termios t;
  if (::tcgetattr(0, &t) != 0) return;
  g_saved_termios = t;
  t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (::tcsetattr(0, TCSANOW, &t) == 0) g_raw_active = 1;
}

void leave_raw() {
  if (!g_raw_active) return;
  ::tcsetattr(0, TCSANOW, &g_saved_termios);
  g_raw_active = 0;
}

// Reads one byte of standard input; false at its end or on an error.
bool read_byte(unsigned char& c) {
  for (;;) {
    ssize_t n = ::read(0, &c, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// The bytes of an escape sequence (arrows, function keys) follow the ESC at
// once; they are read here and make one key. False for a lone ESC.
bool swallow_sequence() {
  int wait_ms = 30;
  bool any = false;
  for (int rounds = 0; rounds < 8; ++rounds) {
    struct pollfd p {0, POLLIN, 0};
    int r = ::poll(&p, 1, wait_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || !(p.revents & POLLIN)) break;
    char buf[64];
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n <= 0) break;
    any = true;
    wait_ms = 5;
  }
  return any;
}

std::optional<int> read_key() {
  State& s = init();
  int key;
  if (s.test) {
    if (s.key_pos >= s.test_keys.size()) return std::nullopt;
    key = static_cast<unsigned char>(s.test_keys[s.key_pos++]);
  } else {
    flush_out();
    if (s.input_ended) return std::nullopt;
    if (s.stdin_tty) enter_raw();
    unsigned char c = 0;
    bool got = read_byte(c);
    bool sequence = got && c == 27 && s.stdin_tty && swallow_sequence();
    leave_raw();
    if (!got) {
      s.input_ended = true;
      return std::nullopt;
    }
    key = sequence ? kSpecialKey : c;
  }
  if (key == '\r' || key == '\n') key = 13;
  return key;
}

std::string trim_blanks(std::string_view v) {
  std::size_t b = v.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  std::size_t e = v.find_last_not_of(' ');
  return std::string(v.substr(b, e - b + 1));
}

void name_line_file(files::OutFile& f, bool& on, std::string_view name, const char* ext,
                    const char* op) {
  f.close();
  std::string path = trim_blanks(name);
  if (path.empty()) {
    on = false;
    return;
  }
  std::size_t slash = path.rfind('/');
  std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  if (path.find('.', base) == std::string::npos) path += ext;
  f.set_operation(op);
  if (!f.create(path)) vx::raise({"IO", 101, op, "Open error;file '" + path + "'", path});
}

}  // namespace

bool is_terminal() {
  init();
  return terminal();
}

void clear() {
  State& s = init();
  if (terminal()) {
    out("\x1b[H\x1b[2J");
    for (auto& line : s.shadow) line.assign(static_cast<std::size_t>(s.cols), ' ');
  }
  s.row = 0;
  s.col = 0;
}

void clear_row(int r, int c) {
  State& s = init();
  r = clamp(r, 0, s.rows - 1);
  c = clamp(c, 0, s.cols - 1);
  if (terminal()) {
    term_goto(r, c);
    out("\x1b[K");
    auto& line = s.shadow[static_cast<std::size_t>(r)];
    std::fill(line.begin() + c, line.end(), ' ');
  }
  s.row = r;
  s.col = c;
}

void setpos(int r, int c) {
  State& s = init();
  r = clamp(r, 0, s.rows - 1);
  c = clamp(c, 0, s.cols - 1);
  if (terminal()) term_goto(r, c);
  s.row = r;
  s.col = c;
}

void devout(int r, int c, std::string_view text) {
  State& s = init();
  r = clamp(r, 0, s.rows - 1);
  c = clamp(c, 0, s.cols - 1);
  if (terminal()) {
    term_goto(r, c);
  } else if (s.row != r || (s.line_used && (c < s.col || s.line_row != r))) {
    // Another place on the screen: one line break in the plain transcript.
    out("\n");
    s.line_used = false;
  }
  s.row = r;
  s.col = c;
  if (!terminal()) s.line_row = r;
  screen_text(text);
}

int row() { return init().row; }
int col() { return init().col; }

void qout(std::string_view text) {
  init();
  if (lines().echo) {
    screen_break();
    screen_text(text);
  }
  to_files(&text, true);
}

void qout_bare() {
  init();
  if (lines().echo) screen_break();
  to_files(nullptr, true);
}

void qqout(std::string_view text) {
  init();
  if (lines().echo) screen_text(text);
  to_files(&text, false);
}

void set_echo(bool on) {
  init();
  lines().echo = on;
}
bool echo() {
  init();
  return lines().echo;
}

void set_alternate_file(std::string_view name) {
  init();
  Lines& l = lines();
  name_line_file(l.alt, l.alt_on, name, ".txt", "SET ALTERNATE");
}
void set_alternate(bool on) {
  init();
  lines().alt_on = on;
}

void set_printer_file(std::string_view name) {
  init();
  Lines& l = lines();
  name_line_file(l.prn, l.prn_on, name, ".prn", "SET PRINTER");
}
void set_printer(bool on) {
  init();
  lines().prn_on = on;
}
void hold_printer(bool hold) {
  init();
  lines().hold = hold;
}

ThreadLines::ThreadLines(bool echo) : lines_(new Lines), outer_(t_lines) {
  lines_->echo = echo;
  t_lines = lines_.get();
}

// Its files close with the lines.
ThreadLines::~ThreadLines() { t_lines = outer_; }

std::optional<int> inkey_wait() { return read_key(); }

void wait_key(std::string_view prompt) {
  init();
  if (lines().echo) {
    screen_break();
    screen_text(prompt);
  }
  read_key();
}

std::optional<char> read_char_field(int r, int c, char current) {
  State& s = init();
  r = clamp(r, 0, s.rows - 1);
  c = clamp(c, 0, s.cols - 1);
  auto show = [&](char ch, bool selected) {
    if (!terminal()) return;
    term_goto(r, c);
    if (selected) out("\x1b[7m");
    out(std::string_view(&ch, 1));
    if (selected) out("\x1b[0m");
    s.shadow[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = ch;
    term_goto(r, c);
  };
  show(current, true);
  s.row = r;
  s.col = c;
  std::optional<char> answer;
  for (;;) {
    std::optional<int> key = read_key();
    if (!key) break;
    int k = *key;
    if (k == 13 || k == 27) {
      answer = current;
      break;
    }
    if (k >= 32 && k != 127 && k < 256) {
      answer = static_cast<char>(k);
      break;
    }
    // Other control keys and special keys do not end the field.
  }
  show(answer.value_or(current), false);
  if (terminal()) term_goto(r, std::min(c + 1, s.cols - 1));
  s.row = r;
  s.col = std::min(c + 1, s.cols - 1);
  return answer;
}

std::optional<int> show_report(const std::string& title, const std::string& body) {
  State& s = init();
  const std::string choices = "A = Abort    C = Continue";
  if (!terminal()) {
    std::string text = "\n" + title + ": " + body + "\n" + choices + "\n";
    if (s.test) {
      if (s.test_out) s.test_out->append(text);
    } else {
      flush_out();
      write_fd(2, text.data(), text.size());
    }
    return read_key();
  }

  std::vector<std::string> lines{title};
  std::size_t start = 0;
  for (;;) {
    std::size_t semi = body.find(';', start);
    lines.push_back(body.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  lines.push_back(choices);
  if (static_cast<int>(lines.size()) > s.rows - 2)
    lines.resize(static_cast<std::size_t>(std::max(1, s.rows - 2)));

  std::size_t inner = 0;
  for (const auto& l : lines) inner = std::max(inner, l.size());
  inner = std::min(inner, static_cast<std::size_t>(std::max(1, s.cols - 4)));
  int width = static_cast<int>(inner) + 4;
  int height = static_cast<int>(lines.size()) + 2;
  int top = std::max(0, (s.rows - height) / 2);
  int left = std::max(0, (s.cols - width) / 2);

  if (!s.box) {
    s.saved_row = s.row;
    s.saved_col = s.col;
  }
  s.box = true;
  s.box_top = top;
  s.box_bottom = std::min(s.rows - 1, top + height - 1);

  std::string border = "+" + std::string(inner + 2, '-') + "+";
  for (int i = 0; i < height && top + i < s.rows; ++i) {
    term_goto(top + i, left);
    out("\x1b[7m");
    if (i == 0 || i == height - 1) {
      out(border);
    } else {
      std::string l = lines[static_cast<std::size_t>(i - 1)].substr(0, inner);
      l.resize(inner, ' ');
      out("| " + l + " |");
    }
    out("\x1b[0m");
  }
  int last = top + height - 2;
  term_goto(std::min(last, s.rows - 1), std::min(left + 2 + static_cast<int>(choices.size()), s.cols - 1));
  return read_key();
}

void end_report() {
  State& s = init();
  if (!s.box) return;
  s.box = false;
  if (!terminal()) return;
  for (int r = s.box_top; r <= s.box_bottom; ++r) {
    const std::string& line = s.shadow[static_cast<std::size_t>(r)];
    std::size_t used = line.find_last_not_of(' ');
    term_goto(r, 0);
    if (used != std::string::npos) out(std::string_view(line).substr(0, used + 1));
    out("\x1b[K");
  }
  s.row = s.saved_row;
  s.col = s.saved_col;
  term_goto(s.row, s.col);
  flush_out();
}

void shutdown() {
  State& s = S();
  if (!s.inited) return;
  s.lines.alt_on = false;
  s.lines.prn_on = false;
  s.lines.hold = false;
  s.lines.alt.close();
  s.lines.prn.close();
  if (s.wrap_off) {
    s.obuf.append(kWrapOn);
    s.wrap_off = false;
    g_wrap_off = 0;
  }
  flush_out();
  leave_raw();
}

void use_test_io(std::string* screen_out, std::string_view keys) {
  State& s = init();
  flush_out();
  s.test = screen_out != nullptr;
  s.test_out = screen_out;
  s.test_keys = std::string(keys);
  s.key_pos = 0;
  s.row = 0;
  s.col = 0;
  s.line_used = false;
  s.line_row = 0;
  s.box = false;
  if (!s.test && s.term) {
    for (auto& line : s.shadow) line.assign(static_cast<std::size_t>(s.cols), ' ');
  }
}

}  // namespace vx::console
