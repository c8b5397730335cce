#include "sim/cpu/arm_timing.h"
#include <bit>

namespace sim {

namespace {

constexpr uint32_t kPc = 15;
constexpr uint32_t kMultiplyCycles = 2;  // m internal cycles of a multiply by a 16-bit operand

uint32_t rd(uint32_t insn) { return (insn >> 12) & 0xF; }
bool is_load(uint32_t insn) { return insn & (1u << 20); }
bool is_bx(uint32_t insn) { return (insn & 0x0FFFFFF0) == 0x012FFF10; }
bool is_multiply(uint32_t insn) { return (insn & 0x0F0000F0) == 0x00000090; }  // MUL .. SMLAL
bool is_swap(uint32_t insn) { return (insn & 0x0FB00FF0) == 0x01000090; }
bool is_halfword(uint32_t insn) {
  return (insn & 0x0E000090) == 0x00000090 && (insn & 0x60) != 0;
}
// TST, TEQ, CMP, CMN only set flags; MRS and MSR share their encodings with S clear.
bool is_flag_only(uint32_t insn) { return ((insn >> 23) & 3) == 2; }

}  // namespace

bool writes_pc(uint32_t insn) {
  if ((insn >> 28) == 0xF) return false;
  switch ((insn >> 25) & 7) {
    case 0:
      if (is_bx(insn)) return true;
      if (is_multiply(insn) || is_swap(insn)) return false;
      if (is_halfword(insn)) return is_load(insn) && rd(insn) == kPc;
      return !is_flag_only(insn) && rd(insn) == kPc;
    case 1: return !is_flag_only(insn) && rd(insn) == kPc;
    case 2:
    case 3: return is_load(insn) && rd(insn) == kPc;
    case 4: return is_load(insn) && (insn & (1u << kPc));
    case 5: return true;
    default: return false;
  }
}

uint32_t arm7tdmi_cycles(uint32_t insn) {
  if ((insn >> 28) == 0xF) return 1;
  const uint32_t refill = writes_pc(insn) ? 2 : 0;  // the pipeline refills: 1S + 1N more
  switch ((insn >> 25) & 7) {
    case 0:
      if (is_bx(insn)) return 3;                                        // 2S + 1N
      if (is_multiply(insn)) {
        bool is_long = insn & (1u << 23), accumulate = insn & (1u << 21);
        return 1 + kMultiplyCycles + is_long + accumulate;                // 1S + mI (+ I)
      }
      if (is_swap(insn)) return 4;                                      // 1S + 2N + 1I
      if (is_halfword(insn)) return (is_load(insn) ? 3 : 2) + refill;   // as LDR, STR
      return 1 + ((insn & 0x10) ? 1 : 0) + refill;  // a shift by a register costs 1I
    case 1: return 1 + refill;
    case 2:
    case 3: return (is_load(insn) ? 3 : 2) + refill;  // LDR 1S + 1N + 1I, STR 2N
    case 4: {
      uint32_t n = uint32_t(std::popcount(insn & 0xFFFF));
      return is_load(insn) ? n + 2 + refill : n + 1;  // LDM nS + 1N + 1I, STM (n - 1)S + 2N
    }
    case 5: return 3;  // B, BL: 2S + 1N
    case 7: return (insn & (1u << 24)) ? 3 : 1;  // SWI 2S + 1N
    default: return 1;
  }
}

bool ends_in_call(uint32_t before, uint32_t last) {
  constexpr uint32_t kMovLrPc = 0x01A0E00F;  // any condition
  if ((last >> 28) != 0xF && ((last >> 24) & 0xF) == 0xB) return true;  // BL
  return (before & 0x0FFFFFFF) == kMovLrPc && writes_pc(last);
}

}  // namespace sim
