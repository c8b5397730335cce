// Estimated ARM7TDMI cycles of ARM instructions, from the instruction word alone, for the
// profile: every access taken as a cache hit (S, N and I cycles one clock each), conditional
// instructions as executed, a multiply by a 16-bit operand. The virtual clock does not use it.
#pragma once
#include <cstdint>

namespace sim {

uint32_t arm7tdmi_cycles(uint32_t insn);

// Whether the instruction writes the pc (a branch, a load or data processing into r15).
bool writes_pc(uint32_t insn);

// Whether a block whose last two instructions are before and last ends in a call: a BL, or
// "mov lr, pc" followed by a jump.
bool ends_in_call(uint32_t before, uint32_t last);

}  // namespace sim
