#include "tty.h"
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include "sim/common/text_columns.h"

namespace {

const char* const kLegend[] = {
    "boxreader - the meter-reading terminal",
    "",
    "  0-9 . +     digit keys",
    "  Enter       确认 ENTER",
    "  Backspace   清除 CLEAR (also Esc)",
    "  Up Down     UP DOWN",
    "  F1 or f     F1",
    "  F2 or g     F2   (G: hold 2 s, restart)",
    "  l           backlight",
    "  p           power (P: hold 1 s, sleep)",
    "  t           tag on/off the reader (--tag FILE)",
    "  n           every tag off the reader",
    "  q           quit",
};
// The same keys in one line of 80 columns, for the text layout.
const char* const kLegendLine = "Enter=确认 Bksp=清除 Up/Dn f/g=F1/F2 G=restart l=light p/P=power t/n=tag q=quit";
constexpr int kStatusRow = 14, kTextRow = 19;

struct Size {
  int cols, rows;
};
// The picture: the Braille LCD (82 columns), the legend beside it, 40 rows and the clock's.
constexpr Size kPicture{130, 42};
// The text: the framed screen (22 x 22), the legend line and the status line.
constexpr Size kText{80, 24};
constexpr int kLcdCells = 20;

bool fits(Size s, Size need) { return s.cols >= need.cols && s.rows >= need.rows; }

// The terminal's size; none when the output is no terminal (a pipe gets the picture).
std::optional<Size> terminal_size() {
  winsize w{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) != 0 || w.ws_col == 0 || w.ws_row == 0) return std::nullopt;
  return Size{w.ws_col, w.ws_row};
}

std::string size_text(Size s) { return std::to_string(s.cols) + " x " + std::to_string(s.rows); }

std::string too_small(Size s) {
  return "needs a terminal of at least " + size_text(kText) + " (" + size_text(kPicture) +
         " for the picture of the LCD); this one is " + size_text(s);
}

std::string utf8(char32_t cp) {
  std::string s;
  s += char(0xE0 | (cp >> 12));
  s += char(0x80 | ((cp >> 6) & 0x3F));
  s += char(0x80 | (cp & 0x3F));
  return s;
}

std::string seconds(uint64_t ns) {
  char s[32];
  std::snprintf(s, sizeof s, "%.3f s", double(ns) / 1e9);
  return s;
}

std::string tags_text(const View& v) {
  std::string tags;
  for (const std::string& t : v.tags) tags += " " + t;
  return tags.empty() ? " none" : tags;
}

// "boot 2, restart": the boot running, and what ended the one before while it is news.
std::string boot_text(const View& v) {
  return "boot " + std::to_string(v.boots) + (v.event.empty() ? "" : ", " + v.event);
}

// The terminal as it was, kept where a signal handler can put it back; only the process that
// took the terminal does, not the boots it forks.
termios g_saved{};
bool g_raw = false;
bool g_taken = false;
pid_t g_owner = 0;
int g_saved_stderr = -1, g_messages = -1;

// Gives the terminal back: the main screen, the cursor, the line discipline, and the messages
// written meanwhile. Only async-signal-safe calls.
void give_back() {
  if (!g_taken) return;
  g_taken = false;
  static const char restore[] = "\x1b[?25h\x1b[?1049l";
  ssize_t ignored = ::write(STDOUT_FILENO, restore, sizeof restore - 1);
  if (g_raw) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  if (g_messages >= 0) {
    dup2(g_saved_stderr, STDERR_FILENO);
    lseek(g_messages, 0, SEEK_SET);
    char buf[4096];
    for (ssize_t n; (n = ::read(g_messages, buf, sizeof buf)) > 0;) ignored = ::write(STDERR_FILENO, buf, size_t(n));
    close(g_messages);
    close(g_saved_stderr);
    g_messages = g_saved_stderr = -1;
  }
  (void)ignored;
}

void on_fatal_signal(int sig) {
  if (getpid() == g_owner) give_back();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Nothing to do but be there: the signal cuts short the wait for a key, and the next picture
// is drawn for the new size.
void on_resize(int) {}

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE};

// The Braille picture with the legend, the state and the screen's text beside it.
std::string picture(const View& v, const std::vector<std::string>& lines) {
  std::vector<std::string> right(std::begin(kLegend), std::end(kLegend));
  right.resize(40);
  right[kStatusRow] = std::string(v.asleep ? "  asleep: the power key (p) wakes it" : "  awake") + "  " + boot_text(v);
  right[kStatusRow + 1] = std::string("  backlight ") + (v.light ? "on " : "off") + (v.beep ? "   beeper ((( )))" : "");
  right[kStatusRow + 2] = "  tags on the reader:" + tags_text(v);
  right[kStatusRow + 3] = v.note.empty() ? "" : "  " + v.note;
  right[kTextRow - 1] = "  " + utf8(0x250C) + " the screen as text";
  for (size_t i = 0; i < lines.size(); ++i) right[kTextRow + i] = "  " + utf8(0x2502) + lines[i];
  std::string out;
  for (int row = 0; row < 40; ++row) {
    out += utf8(0x2502);
    for (int col = 0; col < 80; ++col) {
      // Braille dots 1-8 for the 2 x 4 block of pixels.
      static const int bits[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
      int cell = 0;
      for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 2; ++dx)
          if (sim::Lcd::dot(v.frame, col * 2 + dx, row * 4 + dy)) cell |= bits[dy][dx];
      out += utf8(0x2800 + char32_t(cell));
    }
    out += utf8(0x2502) + right[row] + "\x1b[K\r\n";
  }
  return out;
}

// The screen's 20 rows of text in a frame, each glyph at its cell's column (a Hanzi takes two),
// the inverted ones in reverse video; then the legend line. The status line follows it.
std::string text_screen(const std::vector<std::vector<sim::Cell>>& cells, int cols) {
  std::string bar;
  for (int i = 0; i < kLcdCells; ++i) bar += utf8(0x2500);
  std::string out = utf8(0x250C) + bar + utf8(0x2510) + "\x1b[K\r\n";
  for (const auto& row : cells) {
    out += utf8(0x2502) + std::string(kLcdCells, ' ') + utf8(0x2502) + "\x1b[K";
    for (int col = 0; col < kLcdCells; ++col) {
      const sim::Cell& c = row[size_t(col)];
      if (c.width == 0) continue;
      // Placed by column, so that a glyph the terminal draws narrower or wider moves no other.
      out += "\x1b[" + std::to_string(col + 2) + "G" + (c.inverse ? "\x1b[7m" + c.text + "\x1b[27m" : c.text);
    }
    out += "\r\n";
  }
  out += utf8(0x2514) + bar + utf8(0x2518) + "\x1b[K\r\n";
  return out + sim::cut_to_columns(kLegendLine, size_t(cols)) + "\x1b[K\r\n";
}

std::string status_line(const View& v) {
  std::string s = std::string(v.asleep ? "asleep (p wakes it)" : "awake") + "  " + boot_text(v);
  s += std::string("  backlight ") + (v.light ? "on" : "off") + (v.beep ? "  beeper" : "") + "  tags:" + tags_text(v);
  return v.note.empty() ? s : s + "  " + v.note;
}

}  // namespace

std::optional<std::string> TtyFront::cannot_draw() {
  if (!isatty(STDOUT_FILENO)) return std::nullopt;  // drawn into a pipe or a file: any size
  const char* term = std::getenv("TERM");
  if (term && std::string(term) == "dumb")
    return "a terminal of type dumb cannot place the cursor; run boxreader in another, or with --script";
  if (auto s = terminal_size(); s && !fits(*s, kText)) return "the terminal front end " + too_small(*s);
  return std::nullopt;
}

TtyFront::TtyFront(const uint8_t* hanzi_font) : reader_(hanzi_font) {
  g_owner = getpid();
  if (tcgetattr(STDIN_FILENO, &g_saved) == 0) {
    g_raw = true;
    termios raw = g_saved;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG);
    raw.c_iflag &= ~tcflag_t(ICRNL | IXON);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  // Messages written on the terminal meanwhile would go with the alternate screen: they wait in
  // a file and come after it.
  if (isatty(STDERR_FILENO) && isatty(STDOUT_FILENO)) {
    g_messages = memfd_create("boxreader-messages", MFD_CLOEXEC);
    g_saved_stderr = g_messages >= 0 ? dup(STDERR_FILENO) : -1;
    if (g_saved_stderr >= 0) dup2(g_messages, STDERR_FILENO);
  }
  g_taken = true;
  for (int sig : kFatalSignals) std::signal(sig, on_fatal_signal);
  struct sigaction resize {};
  resize.sa_handler = on_resize;
  sigaction(SIGWINCH, &resize, nullptr);
  std::fputs("\x1b[?1049h\x1b[?25l\x1b[2J", stdout);
}

TtyFront::~TtyFront() {
  std::fflush(stdout);
  give_back();
  for (int sig : kFatalSignals) std::signal(sig, SIG_DFL);
  std::signal(SIGWINCH, SIG_DFL);
}

void TtyFront::take(std::chrono::nanoseconds max, std::vector<Input>& out) {
  int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(max).count());
  pollfd p{STDIN_FILENO, POLLIN, 0};
  while (poll(&p, 1, ms) > 0 && (p.revents & (POLLIN | POLLHUP))) {
    char buf[64];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {  // the keyboard is gone: end as q does
      out.push_back(Input::of(Input::Quit));
      return;
    }
    pending_.append(buf, size_t(n));
    ms = 0;
  }
  decode(out);
}

// The terminal's keys for the PC bytes at hand; what is left is an unfinished sequence.
void TtyFront::decode(std::vector<Input>& out) {
  static const struct { const char* seq; const char* key; } sequences[] = {
      {"\x1b[A", "UP"}, {"\x1b[B", "DOWN"}, {"\x1bOP", "F1"}, {"\x1bOQ", "F2"}};
  while (!pending_.empty()) {
    bool matched = false;
    for (auto& s : sequences)
      if (pending_.rfind(s.seq, 0) == 0) {
        out.push_back(Input::tap(s.key));
        pending_.erase(0, std::char_traits<char>::length(s.seq));
        matched = true;
      }
    if (matched) continue;
    char c = pending_[0];
    if (c == '\x1b' && pending_.size() > 1 && (pending_[1] == '[' || pending_[1] == 'O')) {
      size_t end = 2;  // skip any other escape sequence
      while (end < pending_.size() && !(pending_[end] >= '@' && pending_[end] <= '~')) ++end;
      if (end == pending_.size()) return;  // the rest has not come yet
      pending_.erase(0, end + 1);
      continue;
    }
    pending_.erase(0, 1);
    if (c == '\r' || c == '\n') out.push_back(Input::tap("ENTER"));
    else if (c == 0x7F || c == 0x08 || c == 0x1B) out.push_back(Input::tap("CLEAR"));
    else if (c == 3) out.push_back(Input::of(Input::Quit));
    else if (auto in = legend_key(c)) out.push_back(*in);
  }
}

void TtyFront::show(const View& v) {
  const std::optional<Size> size = terminal_size();
  std::string out, clock;
  if (!size || fits(*size, kPicture)) {
    out = picture(v, reader_.lines(v.frame));
    clock = "\r\n  virtual time " + seconds(v.now_ns) + "\x1b[K";
  } else if (fits(*size, kText)) {
    out = text_screen(reader_.cells(v.frame), size->cols);
    clock = sim::cut_to_columns(status_line(v) + "  " + seconds(v.now_ns), size_t(size->cols)) + "\x1b[K";
  } else {
    out = "boxreader " + too_small(*size) + "\x1b[J";
  }
  // A new size clears what the last layout left.
  const std::string size_now = size ? size_text(*size) : "";
  const bool resized = size_now != last_size_;
  // The clock alone changes every time: redraw for it four times a second.
  auto now = std::chrono::steady_clock::now();
  if (!resized && out == last_ && now - last_draw_ < std::chrono::milliseconds(250)) return;
  last_size_ = size_now;
  last_ = out;
  last_draw_ = now;
  out = (resized ? "\x1b[2J\x1b[H" : "\x1b[H") + out + clock;
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}
