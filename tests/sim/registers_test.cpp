// The register tables' access kinds and hooks, on a register of their own.
#include <gtest/gtest.h>
#include "sim/board/registers.h"

namespace {

using sim::Access;

// Each row gets a register of its own, holds a value, takes one write and is read twice. The
// second read matters for ReadToClear, which gives 6 and then 0.
TEST(RegisterFields, EachAccessKindTakesWritesAndGivesReadsAsTheChipDoes) {
  // All numbers are the field's own, before the shift to bit 4. Holding 0xF and writing 0x5,
  // WriteOneToClear keeps the bits written as 0, which is 0xA, and WriteZeroToClear those written
  // as 1, which is 0x5.
  struct Case {
    Access access;
    uint32_t held, written;
    uint32_t seen_by_hook, held_after, first_read, second_read;
  } cases[] = {
      {Access::ReadWrite, 0x3, 0xA, 0xA, 0xA, 0xA, 0xA},
      {Access::ReadOnly, 0x5, 0xA, 0x5, 0x5, 0x5, 0x5},
      {Access::WriteOneToClear, 0xF, 0x5, 0xA, 0xA, 0xA, 0xA},
      {Access::WriteZeroToClear, 0xF, 0x5, 0x5, 0x5, 0x5, 0x5},
      {Access::SelfClearing, 0x0, 0x9, 0x9, 0x0, 0x0, 0x0},
      {Access::WriteOnly, 0x0, 0xA, 0xA, 0xA, 0x0, 0x0},
      {Access::ReadToClear, 0x6, 0x9, 0x6, 0x6, 0x6, 0x0},
  };
  for (const Case& c : cases) {
    // The field sits in bits 4 to 7, with plain storage below and reserved bits above.
    sim::Field f{"F", 4, 4, c.access};
    uint32_t seen = 0;
    sim::RegisterBlock regs;
    // The hook runs after the field has taken the write but before a SelfClearing field drops
    // back: it sees 0x9 where 0 is held afterwards.
    sim::Register& r =
        regs.add({0x100, "R", 0, {f, sim::reserved(8, 24)}},
                 {.write = [&](sim::Register& self, uint32_t) { seen = self.get(f); }});
    r.set(f, c.held);
    // Sets every bit outside the field that a reserved range should ignore, and 3 in the storage
    // below: 0xA is written as 0xFFFFFFA3 and read back as 0xA3.
    r.bus_write(c.written << 4 | 0xFFFFFF03);
    int kind = int(c.access);
    EXPECT_EQ(seen, c.seen_by_hook) << "access kind " << kind;
    EXPECT_EQ(r.get(f), c.held_after) << "access kind " << kind;
    EXPECT_EQ(r.value & 0xF, 0x3u) << "the bits outside every field are storage";
    EXPECT_EQ(r.value >> 8, 0u) << "reserved bits ignore writes";
    EXPECT_EQ(r.bus_read(), c.first_read << 4 | 0x3) << "access kind " << kind;
    EXPECT_EQ(r.bus_read(), c.second_read << 4 | 0x3) << "access kind " << kind;
  }
}

// The read hook supplies the value and after_read takes one entry away. Two peeks leave the count
// at 3; two bus reads give 3 and 2 and leave 1.
TEST(RegisterFields, ComputedValuesAreLookedAtWithoutTheReadsSideEffects) {
  int fifo = 3;
  sim::RegisterBlock regs;
  sim::Register& r = regs.add({0x100, "FIFO", 0, {{"COUNT", 0, 8, Access::ReadOnly}}},
                              {.read = [&](const sim::Register&) { return uint32_t(fifo); },
                               .after_read = [&](sim::Register&) { --fifo; }});
  EXPECT_EQ(r.peek(), 3u);
  EXPECT_EQ(r.peek(), 3u);
  EXPECT_EQ(r.bus_read(), 3u);
  EXPECT_EQ(r.bus_read(), 2u);
  EXPECT_EQ(fifo, 1);
  r.value = 0x55;
  regs.reset();
  EXPECT_EQ(r.value, 0u);
  EXPECT_EQ(regs.find("FIFO"), &r);
  EXPECT_EQ(regs.find("NONE"), nullptr);
}

}  // namespace
