/*
 * Runs the simulated terminal live in a text console: typed keys become presses on its keypad, and
 * its 160 x 160 display is drawn in braille characters beside a legend. run_interactive switches
 * the console to raw input and gives the runner a feeder whose callbacks do the work. When idle,
 * the feeder lets wall time catch up with virtual time, collects typed bytes, presses at most one
 * key and redraws. on_boot has to come before the first on_idle, since it sets the starting times
 * that the pacing compares.
 */
#include "interactive.h"
#include <poll.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include "png_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Printed beside display rows 0 to 11. The status texts begin at row 13, so no more than 13 lines
// fit.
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
    "  q           quit",
};

// The key's name and how long it is held. on_idle dereferences the keypad's lookup unchecked, so
// each name given here must exist there.
struct Press {
  const char* key;
  uint64_t ms;
};

// The terminal's key for the PC bytes at hand; consumes what it recognises.
std::optional<Press> decode(std::string& in) {
  auto take = [&](size_t n, Press p) {
    in.erase(0, n);
    return std::optional<Press>(p);
  };
  if (in.empty()) return std::nullopt;
  if (in.rfind("\x1b[A", 0) == 0) return take(3, {"UP", 50});
  if (in.rfind("\x1b[B", 0) == 0) return take(3, {"DOWN", 50});
  if (in.rfind("\x1bOP", 0) == 0) return take(3, {"F1", 50});
  if (in.rfind("\x1bOQ", 0) == 0) return take(3, {"F2", 50});
  // An unknown sequence ends at its first byte from @ to ~, so Escape [ 5 ~ is dropped whole
  // instead of its 5 being typed as a digit.
  if (in[0] == '\x1b' && in.size() > 1 && (in[1] == '[' || in[1] == 'O')) {
    size_t end = 2;  // skip any other escape sequence
    while (end < in.size() && !(in[end] >= '@' && in[end] <= '~')) ++end;
    in.erase(0, end + 1);
    return std::nullopt;
  }
  char c = in[0];
  static const char* const digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  if (c >= '0' && c <= '9') return take(1, {digits[c - '0'], 50});
  switch (c) {
    case '.': return take(1, {".", 50});
    case '+': return take(1, {"+", 50});
    case '\r': case '\n': return take(1, {"ENTER", 50});
    // Escape counts as CLEAR only when neither [ nor O follows it in the bytes at hand.
    case 0x7F: case 0x08: case 0x1B: return take(1, {"CLEAR", 50});
    case 'f': return take(1, {"F1", 50});
    case 'g': return take(1, {"F2", 50});
    // Held a little beyond the legend's 2 s; P likewise lasts 1.2 s for its 1 s.
    case 'G': return take(1, {"F2", 2200});
    case 'l': return take(1, {"LIGHT", 50});
    case 'p': return take(1, {"POWER", 50});
    case 'P': return take(1, {"POWER", 1200});
    // An unknown byte is removed, or it would block the ones queued behind it.
    default: in.erase(0, 1); return std::nullopt;
  }
}

class InteractiveFeeder : public sim::Feeder {
 public:
  InteractiveFeeder(std::string png, std::optional<sim::MifareDump> tag)
      : png_(std::move(png)), tag_(std::move(tag)) {
    // Shared with every boot's process, so that a restart leaves the tag where it lies.
    void* p = mmap(nullptr, sizeof(bool), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("cannot map the tag's place");
    tag_on_reader_ = new (p) bool(false);
  }
  ~InteractiveFeeder() override { munmap(tag_on_reader_, sizeof(bool)); }
  // A copy would unmap the shared flag a second time.
  InteractiveFeeder(const InteractiveFeeder&) = delete;
  InteractiveFeeder& operator=(const InteractiveFeeder&) = delete;

  void on_boot(sim::Board& board, sim::RunState&) override {
    virtual_start_ = board.now();
    wall_start_ = Clock::now();
    // The flag can be true only when a tag was given, because toggle_tag does nothing without one,
    // so tag_ is safe to dereference.
    if (*tag_on_reader_) board.rc531.field().put(*tag_);
  }

  void on_idle(sim::Board& board, sim::RunState& run) override {
    pace(board);
    read_keys(board);
    // While the board is busy with earlier input, typed bytes wait in pending_ and are decoded one
    // key per call.
    if (board.now() >= run.busy_until && !pending_.empty()) {
      if (auto p = decode(pending_)) press_key(board, run, *sim::Keypad::by_name(p->key), p->ms);
    }
    draw(board);
  }

  void on_end(sim::Board& board) override {
    if (!png_.empty()) sim::write_png(png_, board.lcd.frame());
  }

 private:
  // Lets the wall clock catch up with virtual time, watching the keyboard meanwhile.
  void pace(sim::Board& board) {
    auto virtual_elapsed = std::chrono::nanoseconds(board.now() - virtual_start_);
    // With 50 ms of virtual time gone and 20 ms of wall time, the wait is 30 ms. A typed key ends
    // it early, and nothing is waited when virtual time is behind.
    auto ahead = virtual_elapsed - (Clock::now() - wall_start_);
    int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(ahead).count());
    if (ms > 0) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      poll(&p, 1, ms);
    }
  }

  void read_keys(sim::Board& board) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    // The zero timeout takes what has already been typed without holding up the simulation.
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      char buf[64];
      ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      // End of input or a read error ends the run as q does.
      if (n <= 0) board.stop(sim::Stop::ScriptDone);
      for (ssize_t i = 0; i < n; ++i) {
        // Byte 3 is Ctrl-C, which arrives as plain input because raw mode turns signals off.
        // Quitting and the tag act here at once, without waiting in pending_ for a busy board.
        if (buf[i] == 'q' || buf[i] == 3) board.stop(sim::Stop::ScriptDone);
        if (buf[i] == 't') toggle_tag(board);
        else pending_.push_back(buf[i]);
      }
    }
  }

  void toggle_tag(sim::Board& board) {
    if (!tag_) return;
    *tag_on_reader_ = !*tag_on_reader_;
    if (*tag_on_reader_) board.rc531.field().put(*tag_);
    else board.rc531.field().clear();
  }

  void draw(sim::Board& board) {
    auto now = Clock::now();
    sim::Lcd::Frame frame = board.lcd.frame();
    bool light = board.backlight(), sound = board.beeper.sounding(), tag = *tag_on_reader_;
    // An unchanged picture is written again only after a second has passed.
    if (frame == last_ && light == last_light_ && sound == last_sound_ && tag == last_tag_ &&
        now - last_draw_ < std::chrono::seconds(1))
      return;
    last_ = frame;
    last_light_ = light;
    last_sound_ = sound;
    last_tag_ = tag;
    last_draw_ = now;
    // Moves the cursor home and overwrites in place; each row then erases whatever is left to its
    // right.
    std::string out = "\x1b[H";
    for (int row = 0; row < 40; ++row) {
      out += "\u2502";
      for (int col = 0; col < 80; ++col) {
        // Braille dots 1-8 for the 2 x 4 block of pixels.
        static const int bits[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
        int cell = 0;
        for (int dy = 0; dy < 4; ++dy)
          for (int dx = 0; dx < 2; ++dx)
            if (sim::Lcd::dot(frame, col * 2 + dx, row * 4 + dy)) cell |= bits[dy][dx];
        // The cell's bits are the offset from U+2800, written as three UTF-8 bytes: all eight dots
        // give U+28FF, bytes E2 A3 BF.
        char32_t cp = 0x2800 + char32_t(cell);
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
      }
      out += "\u2502  ";
      if (row < int(std::size(kLegend))) out += kLegend[row];
      if (row == 13) out += light ? "  backlight: on " : "  backlight: off";
      if (row == 14) out += sound ? "  beeper: ((( )))" : "  beeper:        ";
      if (row == 15 && tag_) out += tag ? "  tag: on the reader " : "  tag: off the reader";
      out += "\x1b[K\r\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  }

  std::string png_;
  std::optional<sim::MifareDump> tag_;
  bool* tag_on_reader_;
  std::string pending_;
  uint64_t virtual_start_ = 0;
  Clock::time_point wall_start_, last_draw_;
  sim::Lcd::Frame last_{};
  bool last_light_ = false, last_sound_ = false, last_tag_ = false;
};

// Raw keyboard input for the run's lifetime.
class RawTerminal {
 public:
  RawTerminal() {
    // Fails when the input is not a terminal; the settings are then left alone, both here and in
    // the destructor.
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    active_ = true;
    termios raw = saved_;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG);
    // Without ICRNL the Enter key arrives as a carriage return, which decode accepts along with
    // the line feed.
    raw.c_iflag &= ~tcflag_t(ICRNL | IXON);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    std::fputs("\x1b[?25l\x1b[2J", stdout);
  }
  ~RawTerminal() {
    std::fputs("\x1b[?25h\n", stdout);
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

int run_interactive(sim::Runner& runner, const std::string& png_at_end,
                    std::optional<sim::MifareDump> tag) {
  // Declared before the feeder and so destroyed after it: the console's settings and cursor come
  // back last, also when an exception passes through.
  RawTerminal terminal;
  InteractiveFeeder feeder(png_at_end, std::move(tag));
  return runner.run(feeder);
}
