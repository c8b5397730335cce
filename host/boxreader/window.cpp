#include "window.h"
#include <SDL.h>
#include <iconv.h>
#include <sys/mman.h>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>
#include <thread>
#include "fonts.h"
#include "live_feeder.h"
#include "window_layout.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kRing = 64;

// Between the boots' processes, which run the firmware, and the window's thread, which owns
// the display: the board as last shown (under a sequence count), and the person's input.
struct Shown {
  sim::Lcd::Frame frame{};
  bool light = false, beep = false, asleep = false;
  uint64_t now_ns = 0;
  uint32_t boots = 1;
  char event[32] = {};
  char tags[160] = {};
  char note[256] = {};
};

struct Link {
  std::atomic<uint32_t> seq{0};  // odd while the view is being written
  Shown view;
  std::atomic<uint32_t> head{0}, tail{0};  // the window writes at head, the firmware side reads
  Input ring[kRing];
  std::atomic<bool> running{true};
  pid_t window_pid = getpid();  // the process that owns the window
};

void copy(char* to, size_t size, const std::string& from) {
  std::strncpy(to, from.c_str(), size - 1);
  to[size - 1] = 0;
}

// The firmware's side of the link.
class LinkFront : public FrontEnd {
 public:
  explicit LinkFront(Link& link) : link_(link) {}
  void take(std::chrono::nanoseconds max, std::vector<Input>& out) override {
    auto until = Clock::now() + max;
    if (getppid() != link_.window_pid) {  // the window is gone without a word: end as q does
      out.push_back(Input::of(Input::Quit));
      return;
    }
    for (;;) {
      while (link_.tail.load() != link_.head.load()) {
        out.push_back(link_.ring[link_.tail.load() % kRing]);
        link_.tail.fetch_add(1);
      }
      auto now = Clock::now();
      if (!out.empty() || now >= until) return;
      std::this_thread::sleep_for(std::min<Clock::duration>(until - now, std::chrono::milliseconds(2)));
    }
  }
  void show(const View& v) override {
    Shown s;
    s.frame = v.frame;
    s.light = v.light;
    s.beep = v.beep;
    s.asleep = v.asleep;
    s.now_ns = v.now_ns;
    std::string tags;
    for (const std::string& t : v.tags) tags += (tags.empty() ? "" : ", ") + t;
    copy(s.tags, sizeof s.tags, tags);
    copy(s.note, sizeof s.note, v.note);
    s.boots = v.boots;
    copy(s.event, sizeof s.event, v.event);
    link_.seq.fetch_add(1);
    link_.view = s;
    link_.seq.fetch_add(1);
  }

 private:
  Link& link_;
};

// An RGB picture of the window that is drawn into and then shown.
class Canvas {
 public:
  Canvas(int w, int h, std::string hanzi_font_path)
      : w_(w), h_(h), pixels_(size_t(w) * h), to_gb2312_(iconv_open("GB2312", "UTF-8")) {
    std::ifstream f(hanzi_font_path, std::ios::binary);
    hanzi_.assign(std::istreambuf_iterator<char>(f), {});
  }
  ~Canvas() { iconv_close(to_gb2312_); }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  uint32_t* data() { return pixels_.data(); }
  void fill(const window::Rect& r, uint32_t color) {
    for (int y = std::max(r.y, 0); y < std::min(r.y + r.h, h_); ++y)
      for (int x = std::max(r.x, 0); x < std::min(r.x + r.w, w_); ++x) pixels_[size_t(y) * w_ + x] = color;
  }
  // Text in the terminal's fonts: 8 x 16 for ASCII, 16 x 16 for GB2312 Hanzi.
  int text_width(const std::string& utf8, int scale) const { return int(gb2312(utf8).size()) * 8 * scale; }
  // The text in lines of at most `width` pixels, broken at blanks where it can be.
  std::vector<std::string> wrap(const std::string& utf8, int width, int scale) const {
    std::vector<std::string> lines{""};
    std::string word;
    auto place = [&](const std::string& w) {
      std::string joined = lines.back().empty() ? w : lines.back() + " " + w;
      if (text_width(joined, scale) <= width || lines.back().empty()) lines.back() = joined;
      else lines.push_back(w);
    };
    for (char c : utf8 + " ") {
      if (c != ' ') {
        word += c;
        continue;
      }
      if (!word.empty()) place(word);
      word.clear();
    }
    return lines;
  }
  void text(const std::string& utf8, int x, int y, int scale, uint32_t color) {
    std::string s = gb2312(utf8);
    for (size_t i = 0; i < s.size(); ++i) {
      uint8_t c = uint8_t(s[i]);
      if (c >= 0xA1 && i + 1 < s.size()) {
        size_t at = (size_t(c - 0xA1) * 94 + size_t(uint8_t(s[i + 1]) - 0xA1)) * 32;
        if (at + 32 <= hanzi_.size())
          glyph(reinterpret_cast<const uint8_t*>(hanzi_.data() + at), 2, x, y, scale, color);
        x += 16 * scale;
        ++i;
      } else {
        glyph(cAsc16Dot + c * 16, 1, x, y, scale, color);
        x += 8 * scale;
      }
    }
  }

 private:
  std::string gb2312(const std::string& utf8) const {
    iconv_t cd = to_gb2312_;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    char* o = out.data();
    size_t il = utf8.size(), ol = out.size();
    while (il > 0 && iconv(cd, &in, &il, &o, &ol) == size_t(-1)) {  // what has no glyph: '?'
      ++in;
      --il;
      if (ol) { *o++ = '?'; --ol; }
    }
    out.resize(size_t(o - out.data()));
    return out;
  }
  void glyph(const uint8_t* rows, int bytes, int x, int y, int scale, uint32_t color) {
    for (int r = 0; r < 16; ++r)
      for (int b = 0; b < bytes * 8; ++b)
        if ((rows[r * bytes + b / 8] >> (7 - b % 8)) & 1) fill({x + b * scale, y + r * scale, scale, scale}, color);
  }
  int w_, h_;
  std::vector<uint32_t> pixels_;
  std::string hanzi_;
  iconv_t to_gb2312_;
};

constexpr uint32_t kFace = 0x3A3F44, kKey = 0xD8D8D0, kKeyDown = 0x8890A0, kPower = 0xC84838,
                   kLabel = 0x101010, kStatus = 0xE8E8E0, kLit = 0xB8D870, kUnlit = 0x8C9A74,
                   kDot = 0x202820, kEvent = 0xF0C040;

void draw(Canvas& c, const window::Layout& l, const Shown& v, const char* held) {
  c.fill({0, 0, l.width, l.height}, kFace);
  c.fill(l.lcd, v.light ? kLit : kUnlit);
  for (int y = 0; y < sim::Lcd::kSize; ++y)
    for (int x = 0; x < sim::Lcd::kSize; ++x)
      if (sim::Lcd::dot(v.frame, x, y)) c.fill({l.lcd.x + x * l.scale, l.lcd.y + y * l.scale, l.scale, l.scale}, kDot);
  for (const window::KeyCap& k : l.keys) {
    bool down = held && std::strcmp(held, k.key) == 0;
    c.fill(k.rect, down ? kKeyDown : std::strcmp(k.key, "POWER") == 0 ? kPower : kKey);
    int s = l.label_scale;
    c.text(k.label, k.rect.x + (k.rect.w - c.text_width(k.label, s)) / 2,
           k.rect.y + (k.rect.h - 16 * s) / 2, s, kLabel);
  }
  const int line_h = 16 * l.status_scale;
  for (size_t i = 0; i < window::Layout::legend().size(); ++i)
    c.text(window::Layout::legend()[i], l.legend_area.x, l.legend_area.y + int(i) * line_h, l.status_scale, kStatus);
  char state[256];
  std::snprintf(state, sizeof state, "%10.3f s   %s   backlight %s%s   boot %u%s%s   tags: %s",
                double(v.now_ns) / 1e9, v.asleep ? "asleep" : "awake ", v.light ? "on " : "off",
                v.beep ? "   beep" : "", v.boots, v.event[0] ? ": " : "", v.event, v.tags[0] ? v.tags : "none");
  c.text(state, l.status.x, l.status.y, l.status_scale, v.event[0] ? kEvent : kStatus);
  std::vector<std::string> note = c.wrap(v.note, l.status.w, l.status_scale);
  for (size_t i = 0; i < note.size() && int(i) + 1 < window::Layout::kStatusLines; ++i)
    c.text(note[i], l.status.x, l.status.y + int(i + 1) * line_h, l.status_scale, kStatus);
}

// The window's own key for an SDL key, if it is one of the legend's keys without a character.
const char* special_key(SDL_Keycode k) {
  switch (k) {
    case SDLK_RETURN: case SDLK_KP_ENTER: return "ENTER";
    case SDLK_BACKSPACE: case SDLK_ESCAPE: return "CLEAR";
    case SDLK_UP: return "UP";
    case SDLK_DOWN: return "DOWN";
    case SDLK_F1: return "F1";
    case SDLK_F2: return "F2";
    default: return nullptr;
  }
}

uint64_t wall_ns() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

// The scale asked for, or the largest below it whose window fits the display, said on standard
// error.
int fitting_scale(int asked) {
  SDL_Rect display;
  if (SDL_GetDisplayUsableBounds(0, &display) != 0) return asked;
  auto fits = [&](int s) {
    window::Layout l(s);
    return l.width <= display.w && l.height <= display.h;
  };
  int scale = asked;
  while (scale > window::Layout::kMinScale && !fits(scale)) --scale;
  if (scale != asked) {
    window::Layout l(asked);
    std::fprintf(stderr, "boxreader: --scale %d makes a window of %d x %d, larger than the display's %d x %d; scale %d instead\n",
                 asked, l.width, l.height, display.w, display.h, scale);
  }
  return scale;
}

}  // namespace

bool display_available() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

int run_window(sim::Runner& runner, const WindowOptions& options) {
  // The picture is drawn in memory and copied to the window as it is: no GPU, and the window
  // stays the one it was made as.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // A desktop's display or none: not a window nobody sees (SDL's offscreen driver).
  if (!std::getenv("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "boxreader: no window (%s); the terminal front end runs instead\n", SDL_GetError());
    return -1;
  }
  window::Layout layout(fitting_scale(options.scale));
  SDL_Window* win = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     layout.width, layout.height, SDL_WINDOW_SHOWN);
  if (!win) {
    std::fprintf(stderr, "boxreader: no window (%s); the terminal front end runs instead\n", SDL_GetError());
    SDL_Quit();
    return -1;
  }
  void* p = mmap(nullptr, sizeof(Link), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::runtime_error("cannot map the window's link");
  Link& link = *new (p) Link;
  LinkFront front(link);
  LiveFeeder feeder(front, options.record_fd, options.tag_path, options.png_at_end);
  int status = 0;
  // The firmware runs beside the window: each boot forks from this thread, and only it.
  std::thread firmware([&] {
    status = runner.run(feeder);
    link.running = false;
  });

  Canvas canvas(layout.width, layout.height, options.hanzi_font);
  SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(canvas.data(), layout.width, layout.height, 32,
                                                            layout.width * 4, SDL_PIXELFORMAT_RGB888);
  auto send = [&](const Input& in) {
    if (link.head.load() - link.tail.load() >= kRing) return;  // the firmware side is behind
    link.ring[link.head.load() % kRing] = in;
    link.head.fetch_add(1);
  };
  const window::KeyCap* held = nullptr;
  SDL_StartTextInput();
  auto handle = [&](const SDL_Event& e) {
    if (e.type == SDL_QUIT) send(Input::of(Input::Quit));
    if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT && !held) {
      if ((held = layout.at(e.button.x, e.button.y))) {
        Input in = Input::tap(held->key);
        in.kind = Input::Down;
        in.wall_ns = wall_ns();
        send(in);
      }
    }
    if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT && held) {
      Input in = Input::of(Input::Up);
      in.wall_ns = wall_ns();
      send(in);
      held = nullptr;
    }
    if (e.type == SDL_TEXTINPUT)
      for (const char* c = e.text.text; *c; ++c)
        if (auto in = legend_key(*c)) send(*in);
    if (e.type == SDL_KEYDOWN && e.key.repeat == 0)
      if (const char* k = special_key(e.key.keysym.sym)) send(Input::tap(k));
    if (e.type == SDL_DROPFILE) {
      Input in = Input::of(Input::TagDrop);
      copy(in.path, sizeof in.path, e.drop.file);
      SDL_free(e.drop.file);
      send(in);
    }
  };
  auto last_draw = Clock::now() - std::chrono::seconds(1);
  while (link.running) {
    // Input goes on as it comes, so that a press lasts as long as the hand held it; the
    // picture follows some 30 times a second.
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 10)) {
      handle(e);
      while (SDL_PollEvent(&e)) handle(e);
    }
    if (Clock::now() - last_draw < std::chrono::milliseconds(33)) continue;
    last_draw = Clock::now();
    Shown shown;
    uint32_t seq;
    do {
      seq = link.seq.load();
      shown = link.view;
    } while ((seq & 1) || seq != link.seq.load());
    draw(canvas, layout, shown, held ? held->key : nullptr);
    SDL_BlitSurface(picture, nullptr, SDL_GetWindowSurface(win), nullptr);
    SDL_UpdateWindowSurface(win);
  }
  firmware.join();
  SDL_FreeSurface(picture);
  SDL_DestroyWindow(win);
  SDL_Quit();
  munmap(p, sizeof(Link));
  return status;
}
