// The emulated core: what the loader refuses, how exceptions are entered, a runaway image, and
// the one time model (the host build's counted loops cost what the image's instructions do).
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "sim/cpu/arm_cpu.h"
#include "board_fixture.h"
#include "hw/hw.h"
#include "hw/memory_map.h"
#include "term/target.h"

namespace {

using Words = std::vector<uint32_t>;

std::vector<uint8_t> bytes_of(const Words& w) {
  std::vector<uint8_t> b(w.size() * 4);
  std::memcpy(b.data(), w.data(), b.size());
  return b;
}

// A small image at the start of RAM: the header, then code from offset 0x1C.
Words image_with(const Words& code) {
  Words w = {0xEA000005, sim::ArmImage::kMagic, RAM_BASE, 0, 0, 0, 0};
  w.insert(w.end(), code.begin(), code.end());
  uint32_t end = RAM_BASE + uint32_t(w.size()) * 4;
  w[3] = w[4] = w[5] = w[6] = end;
  return w;
}

TEST(ArmImage, RefusedHeaders) {
  struct Case {
    const char* what;
    int word;  // -1: cut the file instead
    uint32_t value;
    const char* message;
  };
  const Case cases[] = {
      {"wrong magic", 1, 0x12345678, "wrong magic 0x12345678"},
      {"load address below RAM", 2, 0x00010000, "load address 0x00010000 lies outside RAM"},
      {"load address past RAM", 2, 0x02080000, "outside RAM"},
      {"end past RAM", 6, 0x02090000, "past the end of RAM"},
      {"words out of order", 3, RAM_BASE - 4, "past the end of RAM"},
      {"bss before data", 5, 0x02000010, "out of order"},
      {"truncated", -1, 0, "truncated"},
  };
  for (const Case& c : cases) {
    Words w = image_with({0xEAFFFFFE, 0, 0, 0});
    std::vector<uint8_t> b;
    if (c.word >= 0) {
      w[size_t(c.word)] = c.value;
      b = bytes_of(w);
    } else {
      b = bytes_of(w);
      b.resize(b.size() - 8);
    }
    try {
      sim::ArmImage::from_bytes(b);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const sim::ImageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": "
                                                                          << e.what();
    }
  }
  EXPECT_THROW(sim::ArmImage::from_bytes({1, 2, 3}), sim::ImageError);
  EXPECT_THROW(sim::ArmImage::from_file("/nonexistent/boxreader.bin"), sim::ImageError);
  EXPECT_THROW(sim::ArmImage::from_file("/tmp"), sim::ImageError);
}

// Runs a small image on a fresh board until it stops.
struct Core {
  explicit Core(const Words& w)
      : image(sim::ArmImage::from_bytes(bytes_of(w))),
        cpu(*fixture.board, image),
        board(*fixture.board) {}
  sim::Stop run() {
    try {
      cpu.run();
    } catch (const sim::Stop& s) {
      return s;
    }
    return {};
  }
  test::BoardFixture fixture;
  sim::ArmImage image;
  sim::ArmCpu cpu;
  sim::Board& board;
};

TEST(ArmCpu, ExceptionsEnterTheirModesThroughThePointerTable) {
  // Fills the slot of the exception, raises it at 0x02000028, and the handler records its link
  // register, SPSR and CPSR at 0x02001000 before it jumps to the loader.
  struct Case {
    uint32_t slot, instruction, mode;
  };
  for (Case c : {Case{hw::fault_slot(hw::Fault::Undefined), 0xE7F000F0, 0x1B},
                 Case{hw::fault_slot(hw::Fault::Swi), 0xEF000000, 0x13}}) {
    Words code = {
        0xE59F003C,  // 0x1C ldr r0, =slot
        0xE59F103C,  // 0x20 ldr r1, =handler
        0xE5801000,  // 0x24 str r1, [r0]
        c.instruction,  // 0x28 the exception
        0xEAFFFFFE,  // 0x2C b .
        0, 0, 0, 0,
        0xE59F0020,  // 0x40 handler: ldr r0, =0x02001000
        0xE580E000,  // 0x44 str lr, [r0]
        0xE14F1000,  // 0x48 mrs r1, spsr
        0xE5801004,  // 0x4C str r1, [r0, #4]
        0xE10F2000,  // 0x50 mrs r2, cpsr
        0xE5802008,  // 0x54 str r2, [r0, #8]
        0xE3A0F000,  // 0x58 mov pc, #0: the loader
        0,
        c.slot, 0x02000040, 0x02001000};  // 0x60 literals
    Core core(image_with(code));
    sim::Stop stop = core.run();
    EXPECT_EQ(stop.reason, sim::Stop::Restart);
    EXPECT_EQ(core.board.ram_read32(0x02001000), 0x0200002Cu);         // the link register
    EXPECT_EQ(core.board.ram_read32(0x02001004) & 0x1F, 0x13u);        // from supervisor mode
    EXPECT_EQ(core.board.ram_read32(0x02001008) & 0x1F, c.mode);       // into the exception's
    EXPECT_TRUE(core.board.ram_read32(0x02001008) & 0x80);             // with IRQ masked
  }
}

TEST(ArmCpu, ARunawayImageStopsWithTheAddress) {
  Core core(image_with({0xE59FF03C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x30000000}));
  try {
    core.cpu.run();
    FAIL() << "the run went on";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("0x30000000"), std::string::npos) << e.what();
  } catch (const sim::Stop& s) {
    FAIL() << "stopped: " << s.detail;
  }
}

TEST(ArmCpu, TheWatchdogCountsFromTheChipsReset) {
  // A restart comes long after time 0: the reset handler must get to switch the watchdog off
  // before it runs out.
  test::BoardFixture fixture;
  fixture.persistent.now_ns = 100000000000ull;
  sim::Board board(fixture.persistent, *fixture.flash);
  EXPECT_GT(board.watchdog.next_event(), board.now() + 1000000);
}

// The address of a firmware function in the ARM build.
uint32_t symbol(const char* name) {
  std::string cmd = std::string("arm-none-eabi-nm '") + BOXREADER_ARM_ELF + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> nm(popen(cmd.c_str(), "r"), pclose);
  char line[512];
  while (nm && std::fgets(line, sizeof line, nm.get())) {
    unsigned addr;
    char type, sym[400];
    if (std::sscanf(line, "%x %c %399s", &addr, &type, sym) == 3 && std::string(sym) == name)
      return addr;
  }
  return 0;
}

// Virtual time a call takes in the host build, from a board initialised as at start-up, with
// interrupts masked as the image's calls run.
template <typename F>
uint64_t host_ns(F call) {
  test::BoardFixture fixture;
  TargetResetInit();
  disable();
  uint64_t t0 = fixture.board->now();
  call();
  return fixture.board->now() - t0;
}

TEST(TimeModel, CountedLoopsCostTheSameInBothBuilds) {
  const sim::ArmImage image = sim::ArmImage::from_file(BOXREADER_ARM_IMAGE);
  uint32_t spin = symbol("_ZN2hw4spinEm"), delayms_at = symbol("delayms");
  ASSERT_NE(spin, 0u);
  ASSERT_NE(delayms_at, 0u);
  uint64_t host_spin = host_ns([] { hw::spin(100000); });
  uint64_t host_delay = host_ns([] { delayms(20); });

  test::BoardFixture fixture;
  sim::Board& board = *fixture.board;
  sim::ArmCpu cpu(board, image);
  cpu.run_to_idle();
  uint64_t t0 = board.now();
  cpu.call(spin, {100000});
  uint64_t arm_spin = board.now() - t0;
  t0 = board.now();
  cpu.call(delayms_at, {20});
  uint64_t arm_delay = board.now() - t0;
  // What separates the two is the image's computing around the loops: the call, and for each
  // watchdog period a few register writes and a division.
  EXPECT_NEAR(double(arm_spin), double(host_spin), 500.0);
  EXPECT_NEAR(double(arm_delay), double(host_delay), 10000.0);
  EXPECT_NEAR(double(arm_delay), 20e6, 20e3);
}

}  // namespace
