#include "board_fixture.h"
#include <sys/wait.h>
#include <unistd.h>
#include <sstream>
#include <stdexcept>
#include "hw/host/reset.h"
#include "sim/run/exit_forked.h"
#include "sim/run/runner.h"
#include "sim/run/script_feeder.h"
#include "term/target.h"

namespace test {

std::unique_ptr<sim::FlashImage> font_flash() {
  auto flash = std::make_unique<sim::FlashImage>();
  flash->load(FLASH_HANZI_FONT, BOXREADER_HANZI_FONT);
  flash->data()[FLASH_VARIANT_BYTE] = 1;
  return flash;
}

BoardFixture::BoardFixture()
    : flash(font_flash()), board(std::make_unique<sim::Board>(persistent, *flash)) {
  reset_registers();  // as the reset handler leaves the board: watchdog off, interrupts masked
}

sim::ScreenReader& BoardFixture::reader() const {
  if (!reader_) reader_ = std::make_unique<sim::ScreenReader>(flash->data() + FLASH_HANZI_FONT);
  return *reader_;
}

std::vector<std::string> BoardFixture::screen() const {
  // The panel scans only once the controller is on; tests of drawing may not have set it up.
  return reader().lines(board->lcd.video_on() ? board->lcd.frame() : sim::Lcd::Frame{});
}

namespace {

class HookedFeeder : public sim::ScriptFeeder {
 public:
  HookedFeeder(std::vector<sim::ScriptLine> lines, int fd, std::function<void(sim::Board&)> hook)
      : ScriptFeeder(std::move(lines), fd), hook_(std::move(hook)) {}
  void on_boot(sim::Board& board, sim::RunState& run) override {
    ScriptFeeder::on_boot(board, run);
    if (hook_) hook_(board);
  }

 private:
  std::function<void(sim::Board&)> hook_;
};

}  // namespace

ScriptRun run_script(const std::string& script, sim::FlashImage* flash,
                     std::function<void(sim::Board&)> on_boot) {
  std::unique_ptr<sim::FlashImage> own;
  if (!flash) {
    own = font_flash();
    flash = own.get();
  }
  std::istringstream in(script);
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  HookedFeeder feeder(sim::parse_script(in), fds[1], std::move(on_boot));
  sim::Runner runner(*flash, [] { firmware_reset(system_start); });
  // The clock of the runs is fixed, so that they repeat exactly.
  runner.persistent().rtc_base_seconds = sim::Rtc::to_seconds({2009, 6, 15, 8, 0, 0});
  runner.persistent().rtc_weekday_base = 1;
  ScriptRun result;
  std::string text;
  {
    // Read while the run writes, so a long run cannot fill the pipe.
    pid_t reader = fork();
    if (reader == 0) {
      close(fds[0]);
      result.status = runner.run(feeder);
      close(fds[1]);
      sim::exit_forked(result.status);
    }
    close(fds[1]);
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(reader, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::istringstream lines(text);
  std::vector<std::string> screen;
  for (std::string line; std::getline(lines, line);) {
    screen.push_back(line);
    if (screen.size() == 20) {
      result.screens.push_back(screen);
      screen.clear();
    }
  }
  return result;
}

}  // namespace test
