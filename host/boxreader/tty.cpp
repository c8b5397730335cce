#include "tty.h"
#include <poll.h>
#include <unistd.h>
#include <cstdio>
#include <iterator>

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
constexpr int kStatusRow = 14, kTextRow = 19;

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

}  // namespace

TtyFront::TtyFront(const uint8_t* hanzi_font) : reader_(hanzi_font) {
  if (tcgetattr(STDIN_FILENO, &saved_) == 0) {
    raw_ = true;
    termios raw = saved_;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG);
    raw.c_iflag &= ~tcflag_t(ICRNL | IXON);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  std::fputs("\x1b[?25l\x1b[2J", stdout);
}

TtyFront::~TtyFront() {
  std::fputs("\x1b[?25h\n", stdout);
  std::fflush(stdout);
  if (raw_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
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
  std::vector<std::string> right(std::begin(kLegend), std::end(kLegend));
  right.resize(40);
  right[kStatusRow] = v.asleep ? "  asleep: the power key (p) wakes it" : "  awake";
  right[kStatusRow + 1] = std::string("  backlight ") + (v.light ? "on " : "off") +
                          (v.beep ? "   beeper ((( )))" : "");
  std::string tags;
  for (const std::string& t : v.tags) tags += " " + t;
  right[kStatusRow + 2] = "  tags on the reader:" + (tags.empty() ? std::string(" none") : tags);
  right[kStatusRow + 3] = v.note.empty() ? "" : "  " + v.note;
  auto lines = reader_.lines(v.frame);
  right[kTextRow - 1] = "  " + utf8(0x250C) + " the screen as text";
  for (size_t i = 0; i < lines.size(); ++i) right[kTextRow + i] = "  " + utf8(0x2502) + lines[i];

  std::string out = "\x1b[H";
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
  // The clock alone changes every time: redraw for it four times a second.
  auto now = std::chrono::steady_clock::now();
  if (out == last_ && now - last_draw_ < std::chrono::milliseconds(250)) return;
  last_ = out;
  last_draw_ = now;
  out += "\r\n  virtual time " + seconds(v.now_ns) + "\x1b[K";
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}
