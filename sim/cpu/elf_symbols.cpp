/*
 * Reads an ELF file's symbol tables into a list of code ranges and looks up addresses and names in
 * it. from_file loads the whole file, picks the 32-bit or 64-bit layout from its identification
 * bytes and leaves the rest to functions_of, which gathers raw symbols, sorts them and cuts them
 * into ranges that do not overlap. The address lookup is a binary search and depends on that
 * order. Structures are read through at, which throws when one runs past the end of the file.
 */
#include "sim/cpu/elf_symbols.h"
#include <cxxabi.h>
#include <elf.h>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include "sim/common/bounded_file.h"

namespace sim {

namespace {

constexpr size_t kMaxElf = 64u << 20;

template <typename T>
T at(const std::string& file, uint64_t offset, const std::string& path) {
  T v;
  // The subtraction cannot wrap once offset is known to lie within the file, while offset + sizeof
  // v could for a huge offset.
  if (offset > file.size() || file.size() - offset < sizeof v)
    throw FileError(path + ": truncated ELF file");
  // Copied, since a structure may lie at any alignment in the file.
  std::memcpy(&v, file.data() + offset, sizeof v);
  return v;
}

std::string demangled(const char* name) {
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, so free releases it. A name it cannot demangle gives
  // a nonzero status and is kept as it is.
  std::unique_ptr<char, decltype(&std::free)> d(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                               &std::free);
  return status == 0 && d ? d.get() : name;
}

// A symbol that names code: a function, or an assembly label that is no mapping symbol ($a, $d).
template <typename Sym, typename Shdr>
bool names_code(const Sym& s, const char* name, const std::vector<Shdr>& sections) {
  int type = ELF32_ST_TYPE(s.st_info);  // the same four bits in both classes
  if (type != STT_FUNC && type != STT_NOTYPE) return false;
  if (s.st_shndx == SHN_UNDEF || s.st_shndx >= sections.size()) return false;
  if (!(sections[s.st_shndx].sh_flags & SHF_EXECINSTR)) return false;
  return name[0] && name[0] != '$' && name[0] != '.';
}

// The functions of an ELF file of one class (32-bit: the image, 64-bit: the host's programs).
template <typename Ehdr, typename Shdr, typename Sym>
std::vector<ElfSymbols::Function> functions_of(const std::string& file, const std::string& path) {
  auto header = at<Ehdr>(file, 0, path);
  // ARM marks Thumb code with the address's low bit; on other machines it is part of the address.
  const uint64_t code_mask = header.e_machine == EM_ARM ? ~uint64_t(1) : ~uint64_t(0);
  std::vector<Shdr> sections;
  for (unsigned i = 0; i < header.e_shnum; ++i)
    sections.push_back(at<Shdr>(file, header.e_shoff + uint64_t(i) * sizeof(Shdr), path));
  struct Raw {
    uint64_t addr, size;
    std::string name;
  };
  std::vector<Raw> raw;
  for (const Shdr& symtab : sections) {
    if (symtab.sh_type != SHT_SYMTAB || symtab.sh_link >= sections.size()) continue;
    const Shdr& strtab = sections[symtab.sh_link];
    for (uint64_t off = 0; off + sizeof(Sym) <= symtab.sh_size; off += sizeof(Sym)) {
      auto s = at<Sym>(file, symtab.sh_offset + off, path);
      if (s.st_name >= strtab.sh_size || strtab.sh_offset + strtab.sh_size > file.size()) continue;
      const char* name = file.data() + strtab.sh_offset + s.st_name;
      if (std::find(name, file.data() + strtab.sh_offset + strtab.sh_size, '\0') ==
          file.data() + strtab.sh_offset + strtab.sh_size)
        continue;  // a name without its end
      if (names_code(s, name, sections)) raw.push_back({s.st_value & code_mask, s.st_size, name});
    }
  }
  if (raw.empty()) throw FileError(path + ": no function symbols (a stripped file?)");
  // Functions first at an address where a label shares it; a label reaches to the next symbol.
  std::sort(raw.begin(), raw.end(), [](const Raw& a, const Raw& b) {
    return a.addr != b.addr ? a.addr < b.addr : a.size > b.size;
  });
  std::vector<ElfSymbols::Function> functions;
  for (size_t i = 0; i < raw.size(); ++i) {
    const Raw& r = raw[i];
    // The range before already covers this address: a label inside a function, or a second name
    // for it. Skipping it keeps the ranges disjoint.
    if (!functions.empty() && functions.back().end > r.addr) continue;
    uint64_t end = r.addr + r.size;
    // A label at 0x100 with the next higher symbol at 0x120 gets [0x100, 0x120). Symbols at the
    // same address are passed over, and one with nothing above it gets 4 bytes.
    if (!r.size) {
      end = UINT64_MAX;
      for (size_t j = i + 1; j < raw.size() && end == UINT64_MAX; ++j)
        if (raw[j].addr > r.addr) end = raw[j].addr;
      if (end == UINT64_MAX) end = r.addr + 4;
    }
    // Function holds 32-bit addresses, so the casts below would silently cut a larger one.
    if (end > UINT32_MAX) throw FileError(path + ": code beyond the first 4 GB");
    functions.push_back({uint32_t(r.addr), uint32_t(end), demangled(r.name.c_str())});
  }
  return functions;
}

}  // namespace

ElfSymbols ElfSymbols::from_file(const std::string& path) {
  const std::string file = read_bounded(path, kMaxElf, "an ELF file is at most 64 MB here");
  auto ident = at<std::array<unsigned char, EI_NIDENT>>(file, 0, path);
  bool elf = std::memcmp(ident.data(), ELFMAG, SELFMAG) == 0 && ident[EI_DATA] == ELFDATA2LSB;
  if (elf && ident[EI_CLASS] == ELFCLASS32 && at<Elf32_Ehdr>(file, 0, path).e_machine == EM_ARM)
    return ElfSymbols(functions_of<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(file, path));
  if (elf && ident[EI_CLASS] == ELFCLASS64)
    return ElfSymbols(functions_of<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(file, path));
  throw FileError(path + ": neither a 32-bit ARM nor a 64-bit little-endian ELF file");
}

ElfSymbols::ElfSymbols(std::vector<Function> functions) : functions_(std::move(functions)) {}

int ElfSymbols::find(uint32_t addr) const {
  // Finds the first function that starts after addr, so the one before it is the only candidate.
  // With [0x100, 0x120) and [0x140, 0x150), 0x144 gives 1, and 0x130 gives -1 because it is past
  // the first one's end.
  auto it = std::upper_bound(functions_.begin(), functions_.end(), addr,
                             [](uint32_t a, const Function& f) { return a < f.addr; });
  if (it == functions_.begin()) return -1;
  --it;
  return addr < it->end ? int(it - functions_.begin()) : -1;
}

int ElfSymbols::find(const std::string& name) const {
  for (size_t i = 0; i < functions_.size(); ++i) {
    const std::string& n = functions_[i].name;
    // "init" matches "init" and "init(int)" but not "init_all()". When compare gives 0, n is at
    // least as long as name, so the index reaches at most the terminating '\0'. Among overloads
    // the lowest address wins.
    if (n == name || (n.compare(0, name.size(), name) == 0 && n[name.size()] == '('))
      return int(i);
  }
  return -1;
}

}  // namespace sim
