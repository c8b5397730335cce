// The functions of an ELF file, by address: what the profile, the trace and the debugger's
// messages call the code the image runs, and what the trace calls the host build's firmware.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class ElfSymbols {
 public:
  struct Function {
    uint32_t addr, end;  // [addr, end), as linked (without a PIE's load bias)
    std::string name;    // demangled
  };
  ElfSymbols() = default;
  explicit ElfSymbols(std::vector<Function> functions);  // by address, not overlapping
  // Throws FileError when the file is neither a 32-bit ARM nor a 64-bit little-endian ELF file
  // with a symbol table.
  static ElfSymbols from_file(const std::string& path);

  // The function holding addr, or -1.
  int find(uint32_t addr) const;
  // The function named name (demangled, without its parameters), or -1.
  int find(const std::string& name) const;
  const Function& operator[](int i) const { return functions_[size_t(i)]; }
  int size() const { return int(functions_.size()); }

 private:
  std::vector<Function> functions_;  // by address, not overlapping
};

}  // namespace sim
