// The window front end on a virtual X display (Xvfb): mouse clicks on the drawn keypad drive the
// terminal, the LCD area shows the same dots as a script's --png, a long press of F2 restarts,
// and closing the window ends the run as q does. Skipped only when Xvfb is not installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>
#include "hw/memory_map.h"
#include "png_picture.h"
#include "sim/devices/lcd.h"
#include "sim/run/png_writer.h"
#include "sim/common/text_columns.h"
#include "window_layout.h"
// Last: Xlib's macros (None, Bool, ...) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Picture;
using test::read_png;

constexpr uint32_t kStatusText = 0xE8E8E0, kEventText = 0xF0C040;  // the window's text colours

// Each test's own folder, as ctest runs them side by side.
fs::path work() {
  return fs::path(BOXREADER_WORK) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// A child that goes when the test goes, whatever way it ends; its standard error in a file.
pid_t spawn(const std::vector<std::string>& args, const std::string& display = {}, const fs::path& errors = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    if (!errors.empty()) freopen(errors.c_str(), "w", stderr);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(20ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -2;
}

// The LCD of a headless run of the same keys: the dots of --png.
Picture script_png(const std::string& script, const std::string& name) {
  fs::path s = work() / (name + ".txt"), png = work() / (name + ".png");
  std::ofstream(s) << script;
  fs::remove(png);
  pid_t pid = spawn({BOXREADER, "--script", s.string(), "--png", png.string()});
  EXPECT_EQ(wait_exit(pid, 20s), 0);
  return read_png(png);
}

// An X server of our own on a free display, and boxreader's window on it.
class WindowFront : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string xvfb = "/usr/bin/Xvfb";
    if (!fs::exists(xvfb)) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xvfb_ = fork();
    if (xvfb_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(fds[0]);
      execl(xvfb.c_str(), "Xvfb", "-displayfd", std::to_string(fds[1]).c_str(), "-screen", "0",
            "1280x800x24", "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char number[16] = {};
    ssize_t n = read(fds[0], number, sizeof number - 1);
    display_fd_ = fds[0];  // kept open: the server writes to it again should it start over
    ASSERT_GT(n, 0) << "Xvfb did not start";
    display_name_ = ":" + std::string(number, size_t(n - (number[n - 1] == '\n')));
    x_ = XOpenDisplay(display_name_.c_str());
    ASSERT_NE(x_, nullptr);
    fs::create_directories(work());
    flash_ = work() / "window.img";
    fs::copy_file(BOXREADER_DEMO_IMAGE, flash_, fs::copy_options::overwrite_existing);
    fs::remove(work() / "window_last.png");
    open({"--flash", flash_.string(), "--png", (work() / "window_last.png").string(), "--record",
          (work() / "window_session.txt").string()});
  }
  void open(const std::vector<std::string>& options) {
    std::vector<std::string> args{BOXREADER};
    args.insert(args.end(), options.begin(), options.end());
    app_ = spawn(args, display_name_, work() / "stderr.txt");
    window_ = find_window(10s);
    ASSERT_NE(window_, 0u) << "boxreader opened no window";
  }
  std::string title() const {
    char* name = nullptr;
    std::string t = XFetchName(x_, window_, &name) && name ? name : "";
    if (name) XFree(name);
    return t;
  }
  // Whether some pixel of the area has the colour.
  static bool shows(const Picture& p, const window::Rect& r, uint32_t colour) {
    for (int y = r.y; y < r.y + r.h && y < p.height; ++y)
      for (int x = r.x; x < r.x + r.w && x < p.width; ++x) {
        const uint8_t* o = &p.rgb[(size_t(y) * size_t(p.width) + size_t(x)) * 3];
        if ((uint32_t(o[0]) << 16 | uint32_t(o[1]) << 8 | o[2]) == colour) return true;
      }
    return false;
  }
  void TearDown() override {
    if (app_ > 0) wait_exit(app_, 100ms);
    if (x_) XCloseDisplay(x_);
    if (display_fd_ >= 0) close(display_fd_);
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
  }

  ::Window find_window(std::chrono::milliseconds limit) {
    for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
      ::Window root, parent, *children = nullptr;
      unsigned count = 0;
      XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count);
      ::Window found = 0;
      for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes a;
        if (XFetchName(x_, children[i], &name) && name && std::string(name).starts_with("boxreader - ") &&
            XGetWindowAttributes(x_, children[i], &a) && a.map_state == IsViewable)
          found = children[i];
        if (name) XFree(name);
      }
      if (children) XFree(children);
      if (found) return found;
      std::this_thread::sleep_for(50ms);
    }
    return 0;
  }

  // Presses a key of the drawn keypad with the mouse for as long as a hand would.
  void click(const std::string& key, std::chrono::milliseconds held = 150ms) {
    const window::KeyCap* cap = layout_.find(key);
    ASSERT_NE(cap, nullptr) << key;
    int x = 0, y = 0;
    ::Window child;
    XTranslateCoordinates(x_, window_, DefaultRootWindow(x_), cap->rect.x + cap->rect.w / 2,
                          cap->rect.y + cap->rect.h / 2, &x, &y, &child);
    XTestFakeMotionEvent(x_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(x_, 1, True, CurrentTime);
    XFlush(x_);
    std::this_thread::sleep_for(held);
    XTestFakeButtonEvent(x_, 1, False, CurrentTime);
    XFlush(x_);
    std::this_thread::sleep_for(400ms);  // the finger is off the key for a while
  }

  // A key of the PC keyboard, with the pointer over the window (the keys go where it points).
  void type(KeySym sym) {
    KeyCode code = XKeysymToKeycode(x_, sym);
    XTestFakeKeyEvent(x_, code, True, CurrentTime);
    XFlush(x_);
    std::this_thread::sleep_for(100ms);
    XTestFakeKeyEvent(x_, code, False, CurrentTime);
    XFlush(x_);
    std::this_thread::sleep_for(400ms);
  }

  Picture screenshot() {
    XWindowAttributes a;
    XGetWindowAttributes(x_, window_, &a);
    XImage* image = XGetImage(x_, window_, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    Picture pic{a.width, a.height, std::vector<uint8_t>(size_t(a.width) * size_t(a.height) * 3)};
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        unsigned long p = XGetPixel(image, x, y);
        uint8_t* o = &pic.rgb[(size_t(y) * size_t(a.width) + size_t(x)) * 3];
        o[0] = uint8_t(p >> 16);
        o[1] = uint8_t(p >> 8);
        o[2] = uint8_t(p);
      }
    XDestroyImage(image);
    return pic;
  }

  // Dots of the window's LCD area that differ from a --png picture (two pixels per dot).
  int differing_dots(const Picture& shot, const Picture& png) const {
    if (png.width != 2 * sim::Lcd::kSize) return -1;
    int differ = 0;
    int s = layout_.scale;
    for (int y = 0; y < sim::Lcd::kSize; ++y)
      for (int x = 0; x < sim::Lcd::kSize; ++x)
        differ += shot.dark(layout_.lcd.x + x * s + s / 2, layout_.lcd.y + y * s + s / 2) != png.dark(2 * x, 2 * y);
    return differ;
  }

  // Waits for the window's LCD to show the picture; the dots that still differ.
  int settle_on(const Picture& png, std::chrono::milliseconds limit = 5s) {
    int differ = -1;
    for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
      differ = differing_dots(screenshot(), png);
      if (differ == 0) return 0;
      std::this_thread::sleep_for(100ms);
    }
    return differ;
  }

  void close_window() {
    Atom protocols = XInternAtom(x_, "WM_PROTOCOLS", False);
    Atom del = XInternAtom(x_, "WM_DELETE_WINDOW", False);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window_;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(del);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x_, window_, False, NoEventMask, &e);
    XFlush(x_);
  }

  window::Layout layout_{3};
  std::string display_name_;
  Display* x_ = nullptr;
  ::Window window_ = 0;
  pid_t xvfb_ = -1, app_ = -1;
  int display_fd_ = -1;
  fs::path flash_;
};

}  // namespace

TEST_F(WindowFront, ClicksAndKeysDriveTheTerminalAndTheLcdShowsTheDotsOfThePng) {
  Picture splash = script_png("", "window_splash");
  Picture menu = script_png("key 1\n", "window_menu_script");
  Picture districts = script_png("key 1\nkey 1\n", "window_districts");
  Picture summary = script_png("key 1\nkey 1\nwait 100\nkey 1\n", "window_summary");
  EXPECT_EQ(title(), "boxreader - host build - flash " + flash_.string());
  EXPECT_EQ(settle_on(splash), 0);
  click("1");
  EXPECT_EQ(settle_on(menu), 0);
  Picture shot = screenshot();
  EXPECT_TRUE(shows(shot, layout_.legend_area, kStatusText)) << "no legend under the keypad";
  sim::write_png((work() / "window_menu.png").string(), shot.width, shot.height, shot.rgb);
  EXPECT_EQ(shot.width, layout_.width);
  EXPECT_EQ(shot.height, layout_.height);
  click("1");
  EXPECT_EQ(settle_on(districts), 0);
  type(XK_1);  // the PC keyboard as the legend has it
  EXPECT_EQ(settle_on(summary), 0);

  close_window();  // ends the run as q does: status 0, the last screen and the image written
  EXPECT_EQ(wait_exit(app_, 10s), 0);
  app_ = -1;
  EXPECT_EQ(read_png(work() / "window_last.png").rgb, summary.rgb);
  EXPECT_EQ(fs::file_size(flash_), FLASH_SIZE);

  // The window's recording replays to the same screen and flash image.
  fs::path replayed = work() / "replayed.img";
  fs::copy_file(BOXREADER_DEMO_IMAGE, replayed, fs::copy_options::overwrite_existing);
  pid_t replay = spawn({BOXREADER, "--script", (work() / "window_session.txt").string(), "--flash",
                        replayed.string(), "--png", (work() / "replayed.png").string()});
  EXPECT_EQ(wait_exit(replay, 20s), 0);
  EXPECT_EQ(read_png(work() / "replayed.png").rgb, summary.rgb);
  std::ifstream a(flash_, std::ios::binary), b(replayed, std::ios::binary);
  EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(a), {}, std::istreambuf_iterator<char>(b)));
}

TEST_F(WindowFront, AClickHeldOnF2ForTwoSecondsRestarts) {
  // In the district list a short F2 is a choice out of range; held, it restarts the terminal,
  // whose splash takes the F2 still held as its key and shows the main menu.
  Picture districts = script_png("key 1\nkey 1\n", "window_districts");
  Picture refused = script_png("key 1\nkey 1\nkey F2\n", "window_refused");
  Picture restarted = script_png("key 1\nkey 1\nkey F2\nhold F2 2100\n", "window_restarted");
  ASSERT_NE(restarted.rgb, refused.rgb);
  click("1");
  click("1");
  ASSERT_EQ(settle_on(districts), 0);
  click("F2");
  ASSERT_EQ(settle_on(refused), 0);
  click("F2", 2100ms);
  EXPECT_EQ(settle_on(restarted), 0);
  // The status line says so for a few seconds, in its own colour.
  Picture shot = screenshot();
  sim::write_png((work() / "window_restart.png").string(), shot.width, shot.height, shot.rgb);
  EXPECT_TRUE(shows(shot, layout_.status, kEventText)) << "the restart is not shown";
}

// Messages go to the status line and to standard error; a scale too large for the display is
// lowered to the largest that fits, with a word.
TEST_F(WindowFront, MessagesReachStandardErrorAndTheScaleFitsTheDisplay) {
  type(XK_t);  // no --tag file to put on the reader
  close_window();
  EXPECT_EQ(wait_exit(app_, 10s), 0);
  std::ifstream said(work() / "stderr.txt");
  std::string errors{std::istreambuf_iterator<char>(said), {}};
  EXPECT_NE(errors.find("boxreader: no tag file: start with --tag FILE"), std::string::npos) << errors;

  open({"--flash", flash_.string(), "--scale", "8"});  // the display is 1280 x 800
  XWindowAttributes a;
  XGetWindowAttributes(x_, window_, &a);
  int fitting = 8;
  while (window::Layout(fitting).width > 1280 || window::Layout(fitting).height > 800) --fitting;
  EXPECT_LT(fitting, 8);
  EXPECT_EQ(a.width, window::Layout(fitting).width);
  close_window();
  EXPECT_EQ(wait_exit(app_, 10s), 0);
  app_ = -1;
  said = std::ifstream(work() / "stderr.txt");
  errors.assign(std::istreambuf_iterator<char>(said), {});
  EXPECT_NE(errors.find("--scale 8 makes a window of"), std::string::npos) << errors;
  EXPECT_NE(errors.find("; scale " + std::to_string(fitting) + " instead"), std::string::npos) << errors;
}

TEST_F(WindowFront, HoldingPowerSleepsAndAClickWakes) {
  Picture menu = script_png("key 1\n", "window_menu_script");
  Picture asleep = script_png("key 1\nhold POWER 1200\n", "window_asleep");
  click("1");
  ASSERT_EQ(settle_on(menu), 0);
  click("POWER", 1200ms);
  EXPECT_EQ(settle_on(asleep), 0);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(differing_dots(screenshot(), asleep), 0);  // it stays asleep, and the window open
  click("POWER");
  EXPECT_EQ(settle_on(menu), 0);
}

// At every scale the legend lies inside the window, wide enough for its longest line, and clear of
// the LCD, the keys and the status lines.
TEST(WindowLayout, TheLegendFitsAtEveryScale) {
  const auto overlap = [](const window::Rect& a, const window::Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
  };
  for (int s = window::Layout::kMinScale; s <= window::Layout::kMaxScale; ++s) {
    SCOPED_TRACE("scale " + std::to_string(s));
    const window::Layout l(s);
    const window::Rect& g = l.legend_area;
    EXPECT_GE(g.x, 0);
    EXPECT_LE(g.x + g.w, l.width);
    EXPECT_LE(g.y + g.h, l.height);
    for (const std::string& line : window::Layout::legend())
      EXPECT_LE(int(sim::text_columns(line)) * 8 * l.status_scale, g.w) << line;
    EXPECT_FALSE(overlap(g, l.lcd));
    EXPECT_FALSE(overlap(g, l.status));
    for (const window::KeyCap& k : l.keys) EXPECT_FALSE(overlap(g, k.rect)) << k.key;
  }
}
