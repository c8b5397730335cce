// Sleep and wake in whole scripted runs: the power key, the automatic power-off, and the box walk
// going on where it was. A probe looks at the panel, the backlight and the beeper every 10 ms,
// also while the chip sleeps.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <cstring>
#include "board_fixture.h"
#include "hw/host/reset.h"
#include "store/config.h"

namespace {

using Screen = std::vector<std::string>;

const Screen kDark(20, "");

// What the probe saw at one moment.
struct Sample {
  uint32_t ms;
  bool video, light, beep;
};

// Samples in memory shared with the boots' processes.
class Probe : public sim::Device {
 public:
  static constexpr size_t kMax = 20000;
  Probe() {
    void* p = mmap(nullptr, sizeof(Log), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap");
    log_ = new (p) Log{};
  }
  ~Probe() override { munmap(log_, sizeof(Log)); }
  void attach(sim::Board& board) {
    board_ = &board;
    board.add_device(*this);
  }
  uint64_t next_event() const override { return next_; }
  void on_time(uint64_t now) override {
    next_ = now + 10000000;
    if (log_->count == kMax) return;
    log_->samples[log_->count++] = {uint32_t(now / 1000000), board_->lcd.video_on(),
                                    board_->backlight(), board_->beeper.sounding()};
  }
  bool runs_in_stop() const override { return true; }

  // The samples from..to ms (inclusive) all satisfy pred; false when there are none.
  template <class Pred>
  bool all(uint32_t from, uint32_t to, Pred pred) const {
    bool any = false;
    for (size_t i = 0; i < log_->count; ++i) {
      const Sample& s = log_->samples[i];
      if (s.ms < from || s.ms > to) continue;
      any = true;
      if (!pred(s)) return false;
    }
    return any;
  }
  // The first moment at or after from (ms) at which pred holds, or 0.
  template <class Pred>
  uint32_t first(uint32_t from, Pred pred) const {
    for (size_t i = 0; i < log_->count; ++i)
      if (log_->samples[i].ms >= from && pred(log_->samples[i])) return log_->samples[i].ms;
    return 0;
  }

 private:
  struct Log {
    size_t count;
    Sample samples[kMax];
  };
  Log* log_;
  sim::Board* board_ = nullptr;
  uint64_t next_ = 0;
};

std::unique_ptr<sim::FlashImage> demo_flash() {
  auto flash = std::make_unique<sim::FlashImage>();
  flash->load(0, BOXREADER_DEMO_IMAGE);
  return flash;
}

// Sets the automatic power-off delay in the flash's setting record, as the terminal saves it.
void set_power_off_minutes(sim::FlashImage& flash, uint8_t minutes) {
  sim::Persistent persistent;
  sim::Board board(persistent, flash);
  reset_registers();
  uint8_t record[CONFIG_RECORD_SIZE];
  std::memset(record, 0xFF, sizeof record);
  Config_inf_read(record);
  record[3] = minutes;
  Config_inf_write(record);
}

test::ScriptRun probed(const std::string& script, sim::FlashImage& flash, Probe& probe) {
  return test::run_script(script, &flash, [&](sim::Board& b) { probe.attach(b); });
}

auto video = [](const Sample& s) { return s.video; };
auto beep = [](const Sample& s) { return s.beep; };

}  // namespace

TEST(Sleep, PowerKeyHeldSleepsAndOnlyThePowerKeyWakesWithScreenAndBacklightAsTheyWere) {
  auto flash = demo_flash();
  Probe probe;
  auto run = probed("key 1\nkey LIGHT\nscreen\n"   // the main menu, backlight on
                    "hold POWER 1200\nwait 2000\nscreen\n"
                    "key 5\nwait 1000\nscreen\n"    // a matrix key does not wake it
                    "key POWER\nscreen\nwait 500\n",
                    *flash, probe);
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.screens.size(), 4u);
  EXPECT_EQ(run.screens[0][2], "   Marn抄表子系统");
  EXPECT_EQ(run.screens[1], kDark);
  EXPECT_EQ(run.screens[2], kDark);
  EXPECT_EQ(run.screens[3], run.screens[0]);

  // Dark and silent until the power key goes down again at about 4.5 s; it beeps while that key
  // is down and comes back lit.
  uint32_t asleep = probe.first(500, [](const Sample& s) { return !s.video; });
  ASSERT_GT(asleep, 1200u);
  // The 70 ms beep sounds lit; the backlight and then the panel go off after it.
  EXPECT_TRUE(probe.all(asleep - 110, asleep - 60, [](const Sample& s) { return s.light && s.beep; }));
  EXPECT_TRUE(probe.all(asleep, asleep + 3000, [](const Sample& s) { return !s.video && !s.light && !s.beep; }));
  uint32_t awake = probe.first(asleep, video);
  EXPECT_GT(awake, asleep + 3000);
  EXPECT_TRUE(probe.all(awake, awake + 10, beep));
  EXPECT_TRUE(probe.all(awake + 100, awake + 300, [](const Sample& s) { return s.video && s.light; }));
}

TEST(Sleep, ARunMayEndAsleep) {
  auto flash = demo_flash();
  auto run = test::run_script("key 1\nhold POWER 1200\nscreen\n", flash.get());
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_EQ(run.screens[0], kDark);
}

TEST(Sleep, AutomaticPowerOffSleepsAfterTheConfiguredMinutesAndAKeyWakes) {
  auto flash = demo_flash();
  set_power_off_minutes(*flash, 1);
  Probe probe;
  auto run = probed("key 1\nscreen\nwait 58000\nscreen\nwait 4000\nscreen\n"
                    "key POWER\nscreen\nwait 55000\nscreen\nwait 8000\nscreen\n",
                    *flash, probe);
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.screens.size(), 6u);
  EXPECT_EQ(run.screens[0][2], "   Marn抄表子系统");
  EXPECT_EQ(run.screens[1], run.screens[0]);  // 58 s after the last key taken: still awake
  EXPECT_EQ(run.screens[2], kDark);           // after 60 s: asleep
  EXPECT_EQ(run.screens[3], run.screens[0]);  // the power key wakes it
  EXPECT_EQ(run.screens[4], run.screens[0]);  // and the delay counts again from the wake
  EXPECT_EQ(run.screens[5], kDark);
  uint32_t asleep = probe.first(500, [](const Sample& s) { return !s.video; });
  EXPECT_NEAR(double(asleep), 60000.0 + 200.0, 1200.0);
}

TEST(Sleep, ASleepInTheBoxWalkWakesOnTheSameBox) {
  auto flash = demo_flash();
  auto run = test::run_script("key 1\nkey 1\nkey 1\nkey ENTER\nkey 1\n"  // the first box
                              "key DOWN\nscreen\n"                       // the second
                              "hold POWER 1200\nscreen\nkey POWER\nscreen\n"
                              "key DOWN\nscreen\n",                      // and on to the third
                              flash.get());
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.screens.size(), 4u);
  EXPECT_EQ(run.screens[1], kDark);
  EXPECT_EQ(run.screens[2], run.screens[0]);
  EXPECT_NE(run.screens[3], run.screens[0]);
  EXPECT_NE(run.screens[0][2].find("10002"), std::string::npos) << run.screens[0][2];
  bool third = false;
  for (const std::string& line : run.screens[3]) third = third || line.find("10003") != std::string::npos;
  EXPECT_TRUE(third);
}
