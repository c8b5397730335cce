// What computing costs in virtual time, the same in both builds. The emulated core charges a
// fixed number of cycles per executed instruction at MCLK, and every access to a register, the
// link device or the flash chip waits for the bus as the board's bus access does. The host
// build's firmware computes for free; only the loops it counts are charged, at what the image's
// instructions for those loops cost.
#pragma once
#include <cstdint>

namespace sim {

// ARM7TDMI: one cycle for data processing, three for a taken branch or a load, two for a store;
// the firmware's code mixes them at about two a piece, running from the 8 KB cache.
inline constexpr uint64_t kCyclesPerInstruction = 2;

// hw::spin's count-down loop is two instructions a pass (subs, bcs).
inline constexpr uint64_t kSpinPassCycles = 2 * kCyclesPerInstruction;

// hw::wait_until's poll is four instructions a pass (ldr, and, cmp, bne) and one bus access.
inline constexpr uint64_t kPollPassCycles = 4 * kCyclesPerInstruction;

// A bus access to a register or the flash chip: 4 cycles of the 32 MHz bus.
inline constexpr uint64_t kBusAccessNs = 125;

inline uint64_t cycles_ns(uint64_t cycles, uint64_t mclk) { return cycles * 1000000000ull / mclk; }

}  // namespace sim
