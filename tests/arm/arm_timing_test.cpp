// Estimated ARM7TDMI cycles per instruction word, and which blocks end in a call.
#include <gtest/gtest.h>
#include "sim/cpu/arm_timing.h"

namespace {

TEST(ArmTiming, CyclesByInstruction) {
  struct Case {
    const char* insn;
    uint32_t word, cycles;
  };
  const Case cases[] = {
      {"add r0, r1, r2", 0xE0810002, 1},
      {"add r0, r1, r2, lsl r3", 0xE0810312, 2},
      {"mov pc, lr", 0xE1A0F00E, 3},
      {"cmp r0, #1", 0xE3500001, 1},
      {"ldr r0, [r1]", 0xE5910000, 3},
      {"ldr pc, [sp], #4", 0xE49DF004, 5},
      {"str r0, [r1]", 0xE5810000, 2},
      {"ldrh r0, [r1]", 0xE1D100B0, 3},
      {"strh r0, [r1]", 0xE1C100B0, 2},
      {"push {r4, r5, lr}", 0xE92D4030, 4},
      {"pop {r4, r5, pc}", 0xE8BD8030, 7},
      {"ldm r0, {r1, r2}", 0xE8900006, 4},
      {"b .", 0xEAFFFFFE, 3},
      {"bl somewhere", 0xEB000010, 3},
      {"bx lr", 0xE12FFF1E, 3},
      {"mul r0, r1, r2", 0xE0000291, 3},
      {"mla r0, r1, r2, r3", 0xE0203291, 4},
      {"umull r0, r1, r2, r3", 0xE0810392, 4},
      {"swp r0, r1, [r2]", 0xE1020091, 4},
      {"swi 0", 0xEF000000, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(sim::arm7tdmi_cycles(c.word), c.cycles) << c.insn;
}

TEST(ArmTiming, CallsEndingABlock) {
  EXPECT_TRUE(sim::ends_in_call(0xE1A00000, 0xEB000010));   // bl
  EXPECT_TRUE(sim::ends_in_call(0x0B000010, 0x0B000010));   // blne
  EXPECT_TRUE(sim::ends_in_call(0xE1A0E00F, 0xE12FFF13));   // mov lr, pc; bx r3
  EXPECT_TRUE(sim::ends_in_call(0xE1A0E00F, 0xE593F000));   // mov lr, pc; ldr pc, [r3]
  EXPECT_FALSE(sim::ends_in_call(0xE1A00000, 0xEA000010));  // b
  EXPECT_FALSE(sim::ends_in_call(0xE1A00000, 0xE12FFF1E));  // bx lr: a return
  EXPECT_FALSE(sim::ends_in_call(0xE1A0E00F, 0xE1A00000));  // mov lr, pc; nop
}

}  // namespace
