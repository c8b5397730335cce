/*
 * Checks a file store's tables against each other and against the flash, and returns one line of
 * text per problem. A Checker walks the free list and each file's chain, noting in holder_ which
 * walk reached a block first; from these marks it finds shared blocks, loops and blocks that
 * nobody holds. mounted_state() supplies the live tables as a StoreState, and check() runs a fresh
 * Checker over any such state. Nothing here changes the store.
 */
#include "store_check.h"
#include <cstdio>
#include <cstring>
#include "hw/hw.h"
#include "store/inspect.h"

namespace storecheck {

namespace {

// Who holds a block, as the walks find it.
constexpr int kNobody = -1, kFreeList = -2;

template <typename... Args>
std::string format(const char* f, Args... args) {
  // Longer messages are cut to 199 characters, as snprintf keeps one byte for the terminating
  // zero.
  char text[200];
  std::snprintf(text, sizeof text, f, args...);
  return text;
}

// A name as the store matches it.
std::string folded(const uint8_t (&name)[FILE_NAME_SIZE]) {
  // All FILE_NAME_SIZE bytes go into the result, zeros included, so two names are equal only if
  // their whole folded fields are.
  uint8_t f[FILE_NAME_SIZE];
  store::fold_name(name, f);
  return std::string(reinterpret_cast<const char*>(f), sizeof f);
}

// Compares with a block of 0xFF bytes, one block at a time; the rest, at most one block, is left
// for the last line. With n of 0 the answer is true.
bool erased(const uint8_t* p, uint32_t n) {
  static const std::vector<uint8_t> ones(BLOCK_SIZE, 0xFF);
  for (; n > BLOCK_SIZE; n -= BLOCK_SIZE, p += BLOCK_SIZE)
    if (std::memcmp(p, ones.data(), BLOCK_SIZE) != 0) return false;
  return std::memcmp(p, ones.data(), n) == 0;
}

// Good for one run only: the marks in holder_ stay, so a second run would take its own marks for
// shared blocks. It keeps a reference to the state, which must outlive it.
class Checker {
 public:
  explicit Checker(const StoreState& s) : s_(s), holder_(BLOCK_COUNT, kNobody) {}

  std::vector<std::string> run() {
    // The order matters: in_exchange() needs the sector found here, and lost_blocks() needs the
    // marks of all the walks. As the free list goes first, a block it shares with a file is
    // reported under the file.
    exchange_sector();
    free_list();
    garbage();
    for (int h = 0; h < FILE_COUNT; ++h)
      if (s_.files[h].name[0] != 0) file(h);
    duplicate_names();
    lost_blocks();
    return problems_;
  }

 private:
  const uint8_t* block(uint16_t b) const { return s_.flash + FLASH_DATA + uint32_t(b) * BLOCK_SIZE; }
  bool in_exchange(uint16_t b) const { return exchange_ >= 0 && b / SECTOR_BLOCKS == exchange_; }
  // Must not be called with kNobody, which would index the file list at -1; walk() asks only about
  // blocks already held.
  std::string holder_name(int holder) const {
    return holder == kFreeList ? "the free list" : "file " + printable_name(s_.files[holder].name);
  }

  void exchange_sector() {
    // An address below FLASH_DATA wraps to a large offset, so it is tested for first. After a bad
    // address exchange_ stays -1 and no block counts as lying in the exchange sector.
    uint32_t offset = s_.exchange - FLASH_DATA;
    if (s_.exchange < FLASH_DATA || offset % FLASH_SECTOR_SIZE != 0 ||
        offset / FLASH_SECTOR_SIZE >= uint32_t(DATA_SECTORS))
      problems_.push_back(format("exchange sector address 0x%06X is not a data sector", s_.exchange));
    else
      exchange_ = int(offset / FLASH_SECTOR_SIZE);
  }

  // Walks a chain from first, marking its blocks as holder's; returns the blocks walked, and
  // reports where the chain leaves the store or meets another chain.
  uint32_t walk(uint16_t first, int holder, const std::string& who) {
    uint32_t n = 0;
    for (uint16_t b = first; b != BLOCK_NONE; b = s_.fat[b]) {
      // Tested before b indexes holder_ or the FAT.
      if (b >= BLOCK_COUNT) {
        problems_.push_back(format("%s: block number %u is out of range", who.c_str(), b));
        break;
      }
      // This also ends the walk on a loop: a chain 5, 9, 5 marks two blocks, reports the return to
      // 5 and gives 2. The first holder keeps a shared block.
      if (holder_[b] != kNobody) {
        problems_.push_back(holder_[b] == holder
                                ? format("%s: the chain comes back to block %u", who.c_str(), b)
                                : format("%s: block %u also belongs to %s", who.c_str(), b,
                                         holder_name(holder_[b]).c_str()));
        break;
      }
      holder_[b] = holder;
      ++n;
      if (in_exchange(b))
        problems_.push_back(format("%s: block %u lies in the exchange sector", who.c_str(), b));
      // The mark is not a link and must not be followed as a block number; the block itself is
      // already counted.
      if (s_.fat[b] == BLOCK_GARBAGE) {
        problems_.push_back(format("%s: block %u is marked garbage", who.c_str(), b));
        break;
      }
    }
    return n;
  }

  void free_list() {
    uint32_t n = walk(s_.free_head, kFreeList, "free list");
    if (n != s_.free_count)
      problems_.push_back(format("free list: %u blocks, but the count says %u", n, s_.free_count));
    for (uint16_t b = 0; b < BLOCK_COUNT; ++b)
      if (holder_[b] == kFreeList && !erased(block(b), BLOCK_SIZE))
        problems_.push_back(format("free list: block %u is not erased", b));
  }

  void garbage() {
    uint32_t n = 0;
    for (uint16_t b = 0; b < BLOCK_COUNT; ++b)
      if (!in_exchange(b) && s_.fat[b] == BLOCK_GARBAGE) ++n;
    if (n != s_.garbage_count)
      problems_.push_back(format("garbage: %u blocks, but the count says %u", n, s_.garbage_count));
  }

  void file(int h) {
    const FileEntry& e = s_.files[h];
    std::string who = "file " + printable_name(e.name);
    uint32_t n = walk(e.first_block, h, who);
    // The product is taken in 64 bits so that it cannot overflow. A chain longer than the size
    // needs is accepted here, but its spare blocks must be erased.
    if (uint64_t(e.size) > uint64_t(n) * BLOCK_SIZE) {
      problems_.push_back(format("%s: size %u is longer than its chain of %u blocks", who.c_str(),
                                 e.size, n));
      return;
    }
    // Bytes after the end of the file stay erased, for appends in place.
    uint16_t b = e.first_block;
    // Counts to n instead of looking for the chain's end, so it visits only blocks that walk()
    // found in range, even when the chain is broken.
    for (uint32_t i = 0; i < n; ++i, b = s_.fat[b]) {
      uint64_t start = uint64_t(i) * BLOCK_SIZE;
      if (start + BLOCK_SIZE <= e.size) continue;
      // With a size of BLOCK_SIZE + 10, the first block is skipped, the second is checked from
      // byte 10 and a third from byte 0.
      uint32_t from = e.size > start ? uint32_t(e.size - start) : 0;
      if (!erased(block(b) + from, BLOCK_SIZE - from))
        problems_.push_back(format("%s: bytes after its end in block %u are not erased",
                                   who.c_str(), b));
    }
  }

  void duplicate_names() {
    for (int h = 0; h < FILE_COUNT; ++h) {
      if (s_.files[h].name[0] == 0) continue;
      // Looks only at earlier entries, so three equal ones at 0, 1 and 2 give two lines: 0 with 1,
      // and 0 with 2.
      for (int o = 0; o < h; ++o) {
        if (s_.files[o].name[0] == 0 || s_.files[o].owner != s_.files[h].owner ||
            folded(s_.files[o].name) != folded(s_.files[h].name))
          continue;
        problems_.push_back(format("file %s: entries %d and %d have the same name and owner",
                                   printable_name(s_.files[h].name).c_str(), o, h));
        break;  // one line for each entry that the search cannot reach
      }
    }
  }

  void lost_blocks() {
    uint32_t lost = 0, first = 0;
    for (uint16_t b = 0; b < BLOCK_COUNT; ++b) {
      // The rest of a chain whose walk stopped early has no holder either, so one broken link can
      // be reported here as well.
      if (in_exchange(b) || holder_[b] != kNobody || s_.fat[b] == BLOCK_GARBAGE) continue;
      if (lost++ == 0) first = b;
    }
    if (lost)
      problems_.push_back(format("%u blocks are neither free, garbage nor in a file (first: %u)",
                                 lost, first));
  }

  const StoreState& s_;
  std::vector<int> holder_;
  int exchange_ = -1;
  std::vector<std::string> problems_;
};

}  // namespace

StoreState mounted_state() {
  // The values follow the field order of StoreState, so k_UsedBlockNum serves as the garbage
  // count. The numbers are copied, but the spans view the live tables: take a new state after the
  // store changes.
  return {k_FreeBlockNum, k_UsedBlockNum, k_FreeBlockPtr, k_ExchangeAddr,
          std::span<const uint16_t, BLOCK_COUNT>(k_FAT),
          std::span<const FileEntry, FILE_COUNT>(k_Flist), hw::flash_ptr(0)};
}

std::vector<std::string> check(const StoreState& store) { return Checker(store).run(); }

std::string printable_name(const uint8_t (&name)[FILE_NAME_SIZE]) {
  std::string text;
  for (uint8_t c : name) {
    if (c == 0) break;
    // The backslash is escaped too, as \x5C, so that a name containing one cannot be mistaken for
    // an escaped byte.
    if (c >= 0x20 && c < 0x7F && c != '\\')
      text += char(c);
    else
      text += format("\\x%02X", c);
  }
  return text;
}

}  // namespace storecheck
