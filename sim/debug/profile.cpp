/*
 * Accumulates the cost of calls while the program runs, then writes it as callgrind text. enter
 * notes the running total by depth, charge adds to both the function and that total, and leave
 * books the difference on the caller and callee's edge. The counters sit in shared arrays and so
 * add up over forked boots, while the running total and entry stamps belong to one boot.
 */
#include "sim/debug/profile.h"
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace sim {

// The extra slot is index 0, for code outside the functions: function numbers are stored shifted
// by one, so -1 becomes 0.
Profile::Profile(const ElfSymbols& symbols)
    : symbols_(symbols), self_(size_t(symbols.size()) + 1), edges_(kEdges), lost_calls_(1) {}

std::string Profile::name(int fn) const {
  return fn < 0 ? "(outside the ELF's functions)" : symbols_[fn].name;
}

// Open addressing with linear probing; the mask works because kEdges is a power of two. A slot
// claimed here still counts as free until leave raises its calls, so the caller must do that
// before the next lookup.
Profile::Edge* Profile::edge(int caller, int callee) {
  size_t h = (size_t(caller + 1) * 0x9E3779B1u ^ size_t(callee + 1)) & (kEdges - 1);
  for (size_t probe = 0; probe < kEdges; ++probe, h = (h + 1) & (kEdges - 1)) {
    Edge& e = edges_[h];
    if (e.calls == 0) e.caller = caller + 1, e.callee = callee + 1;
    if (e.caller == caller + 1 && e.callee == callee + 1) return &e;
  }
  return nullptr;
}

void Profile::enter(int depth, int, int) {
  entered_.resize(size_t(depth) + 1);
  entered_[size_t(depth)] = total_;
}

void Profile::leave(int depth, int fn, int caller) {
  if (depth == 0) return;  // the boot's first frame: nobody called it
  const Cost& at = entered_[size_t(depth)];
  Edge* e = edge(caller, fn);
  // Only the edge is lost when the table is full; charge has already booked the instructions under
  // their functions.
  if (!e) {
    ++lost_calls_[0];
    return;
  }
  ++e->calls;
  e->inclusive.instructions += total_.instructions - at.instructions;
  e->inclusive.cycles += total_.cycles - at.cycles;
}

void Profile::charge(int fn, uint64_t instructions, uint64_t cycles) {
  Cost& c = self_[size_t(fn + 1)];
  c.instructions += instructions;
  c.cycles += cycles;
  total_.instructions += instructions;
  total_.cycles += cycles;
}

void Profile::write(const std::string& path, const std::string& command) const {
  std::ofstream out(path, std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write the profile " + path + ": " + std::strerror(errno));
  // Summed from the shared counters, because total_ covers a single boot.
  Cost total;
  for (size_t i = 0; i < self_.size(); ++i) {
    total.instructions += self_[i].instructions;
    total.cycles += self_[i].cycles;
  }
  out << "# callgrind format\nversion: 1\ncreator: boxreader\ncmd: " << command
      << "\npositions: line\nevents: Ir Cycles\n";
  if (lost_calls_[0]) out << "# " << lost_calls_[0] << " calls lost: the call table was full\n";
  out << "summary: " << total.instructions << ' ' << total.cycles << "\n\nfl=boxreader.elf\n";
  for (int fn = -1; fn < symbols_.size(); ++fn) {
    const Cost& own = self(fn);
    bool calls = false;
    for (size_t i = 0; i < edges_.size() && !calls; ++i)
      calls = edges_[i].calls && edges_[i].caller == fn + 1;
    if (!own.instructions && !calls) continue;
    out << "fn=" << name(fn) << "\n0 " << own.instructions << ' ' << own.cycles << '\n';
    for (size_t i = 0; i < edges_.size(); ++i) {
      const Edge& e = edges_[i];
      if (!e.calls || e.caller != fn + 1) continue;
      out << "cfn=" << name(e.callee - 1) << "\ncalls=" << e.calls << " 0\n0 "
          << e.inclusive.instructions << ' ' << e.inclusive.cycles << '\n';
    }
    out << '\n';
  }
  // Flushing brings out errors, such as a full disk, that buffered writes have not met yet.
  if (!out.flush()) throw std::runtime_error("cannot write the profile " + path);
}

}  // namespace sim
