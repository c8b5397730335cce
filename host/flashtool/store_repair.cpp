// `flashtool repair`: the store is mounted as the terminal mounts it (the better FAT image, the
// log replayed); every file is read out through its chain as far as the chain can be trusted,
// the store is made anew and the files are written back under their handles, names, owners and
// dates. No block that holds data is freed: the blocks no trusted chain takes are kept as files
// of their own (found-N, found-N.dbf when they read as a table), or given back to the file
// whose entry lost them when their length is its size. The tool says what it kept, cut, dropped
// and guessed, and exits 1 when anything is not as it was.
#include "store_repair.h"
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include "dbf_file.h"
#include "image_store.h"
#include "sim/board/stop.h"
#include "hw/hw.h"
#include "hw/memory_map.h"
#include "store/filecore.h"
#include "store/inspect.h"
#include "store_check.h"
#include "term/target.h"
#include "usage_error.h"

namespace {

struct KeptFile {
  int handle;  // its entry, or -1 for a file of found blocks, which takes a free one
  FileEntry entry;
  std::string bytes;
  std::string lost;  // how it differs from what its entry said, in words; empty when it does not
};

// Who a block belongs to, as the repair finds out.
enum class Use : uint8_t { none, free, file };

std::string name_of(const FileEntry& e) { return storecheck::printable_name(e.name); }

std::string folded_key(const FileEntry& e) {
  uint8_t folded[FILE_NAME_SIZE];
  store::fold_name(e.name, folded);
  return std::string(reinterpret_cast<const char*>(folded), FILE_NAME_SIZE) + char(e.owner);
}

const uint8_t* block_data(uint16_t b) { return hw::flash_ptr(store::block_address(b)); }
bool in_exchange(uint16_t b) { return store::block_address(b) / FLASH_SECTOR_SIZE == k_ExchangeAddr / FLASH_SECTOR_SIZE; }

// The bytes of a run of blocks without the erased bytes at its end, which a file never ends in
// (the store keeps the bytes after a file's end erased).
std::string without_erased_end(std::string bytes) {
  bytes.erase(bytes.find_last_not_of('\xFF') + 1);
  return bytes;
}

class Repair {
 public:
  Repair() : use_(BLOCK_COUNT, Use::none) { free_list(); }

  // The contents of a file through its chain, as far as the chain can be trusted: up to its
  // size, or cut where the chain leaves the store, enters the exchange sector or the free list,
  // meets a block already read (its own, or another file's) or ends early. A chain that goes on
  // past the size says the size is wrong: the file then takes what its chain holds.
  KeptFile read(int handle) {
    const FileEntry& e = k_Flist[handle];
    const std::string name = name_of(e), size = std::to_string(e.size);
    KeptFile f{handle, e, {}, {}};
    uint16_t b = e.first_block, last = BLOCK_NONE;
    std::string guess;
    for (; b != BLOCK_NONE; last = b, b = k_FAT[b]) {
      if (std::string why = untrusted(b); !why.empty()) {
        if (f.bytes.size() < e.size)
          f.lost = "cut " + name + " to " + std::to_string(f.bytes.size()) + " bytes of its " + size +
                   ": its chain " + why;
        break;
      }
      if (f.bytes.size() >= e.size && guess.empty())
        guess = "its size said " + size + " bytes, but its chain goes on at block " + std::to_string(b);
      use_[b] = Use::file;
      f.bytes.append(reinterpret_cast<const char*>(block_data(b)), BLOCK_SIZE);
    }
    if (!guess.empty()) {
      f.bytes = without_erased_end(std::move(f.bytes));
      f.lost = "restored " + name + " to " + std::to_string(f.bytes.size()) + " bytes, the data its chain holds: " +
               guess + " (a guess)";
    } else if (f.bytes.size() > e.size) {
      // A chain of the length the size needs: bytes after the end are not the file's.
      if (const size_t end = without_erased_end(f.bytes).size(); end > e.size)
        f.lost = "cut " + name + " to its size of " + size + " bytes: " + std::to_string(end - e.size) +
                 " bytes after its end in block " + std::to_string(last) + " are dropped";
      f.bytes.resize(e.size);
    } else if (f.bytes.size() < e.size && f.lost.empty()) {
      f.lost = "cut " + name + " to " + std::to_string(f.bytes.size()) + " bytes of its " + size +
               ": its chain ends after " + std::to_string(f.bytes.size() / BLOCK_SIZE) + " blocks";
    }
    return f;
  }

  // The chains of blocks that hold data but that no trusted chain took, each as found bytes
  // with the blocks it came from.
  struct Found {
    std::string bytes;
    uint16_t first;
    uint32_t blocks;
  };
  std::vector<Found> found() {
    std::vector<bool> orphan(BLOCK_COUNT, false), pointed(BLOCK_COUNT, false);
    for (uint16_t b = 0; b < BLOCK_COUNT; ++b)
      orphan[b] = use_[b] == Use::none && k_FAT[b] != BLOCK_GARBAGE && !in_exchange(b) && !store::block_erased(b);
    for (uint16_t b = 0; b < BLOCK_COUNT; ++b)
      if (orphan[b] && store::is_block(k_FAT[b]) && orphan[k_FAT[b]]) pointed[k_FAT[b]] = true;
    std::vector<Found> chains;
    // Chains from their heads first; what is left over lies on loops.
    for (bool heads : {true, false})
      for (uint16_t b = 0; b < BLOCK_COUNT; ++b) {
        if (!orphan[b] || (heads && pointed[b])) continue;
        Found f{{}, b, 0};
        for (uint16_t c = b; store::is_block(c) && orphan[c]; c = k_FAT[c], ++f.blocks) {
          orphan[c] = false;
          use_[c] = Use::file;
          f.bytes.append(reinterpret_cast<const char*>(block_data(c)), BLOCK_SIZE);
        }
        f.bytes = without_erased_end(std::move(f.bytes));
        chains.push_back(std::move(f));
      }
    return chains;
  }

 private:
  // The free list as far as it holds erased blocks: a block that holds data is no free block,
  // whatever the list says.
  void free_list() {
    for (uint16_t b = k_FreeBlockPtr; store::is_block(b) && use_[b] == Use::none && store::block_erased(b); b = k_FAT[b])
      use_[b] = Use::free;
  }

  std::string untrusted(uint16_t b) const {
    char what[80] = "";
    if (!store::is_block(b)) std::snprintf(what, sizeof what, "leaves the store at block number %u", b);
    else if (use_[b] == Use::file) std::snprintf(what, sizeof what, "meets block %u, read already", b);
    else if (use_[b] == Use::free) std::snprintf(what, sizeof what, "enters the free list at block %u", b);
    else if (in_exchange(b)) std::snprintf(what, sizeof what, "enters the exchange sector at block %u", b);
    return what;
  }

  std::vector<Use> use_;
};

// A name for found blocks that a person sees in the listing and the export, and that no file
// of the store has.
std::string found_name(const std::string& bytes, int& n, const std::set<std::string>& taken) {
  const char* suffix = dbf_file::fault(bytes).empty() ? ".dbf" : "";
  for (;; ++n) {
    std::string name = "found-" + std::to_string(n) + suffix;
    FileEntry probe{};
    std::memcpy(probe.name, name.data(), std::min(name.size(), size_t(FILE_NAME_SIZE)));
    probe.owner = AppInfo.app_number;
    if (!taken.count(folded_key(probe))) return name;
  }
}

void write_back(const KeptFile& f) {
  char name[FILE_NAME_SIZE + 1] = {};
  std::memcpy(name, f.entry.name, FILE_NAME_SIZE);
  int handle;
  if (f.handle >= 0) {
    FileEntry& e = k_Flist[f.handle];
    e = f.entry;
    e.first_block = BLOCK_NONE;
    e.size = 0;
    handle = s_open(name, 1, {e.owner, e.kind});
    if (handle != f.handle) throw std::runtime_error("cannot reopen " + name_of(f.entry));
  } else {
    handle = s_open(name, 2, {f.entry.owner, f.entry.kind});
    if (handle < 0) throw std::runtime_error("the store's file list has no room for " + name_of(f.entry));
  }
  const int32_t size = int32_t(f.bytes.size());
  const bool written = size == 0 || fs_write(handle, f.bytes.data(), size) == size;
  fs_close(handle);
  if (!written) throw std::runtime_error("cannot write " + name_of(f.entry) + " back");
}

}  // namespace

int store_repair(const std::vector<std::string>& args) {
  if (args.size() != 1) throw UsageError();
  const std::string& path = args[0];
  ImageStore store(path);
  if (store.created()) throw std::runtime_error(path + ": holds no file store to repair");
  const std::vector<std::string> found = store.findings();
  if (found.empty()) {
    std::printf("%s: store ok, nothing to repair\n", path.c_str());
    return 0;
  }
  for (const std::string& f : found) std::printf("%s: found: %s\n", path.c_str(), f.c_str());

  Repair repair;
  std::vector<KeptFile> kept;
  std::vector<std::string> lost;  // what is not as it was, in words
  std::set<std::string> names;
  for (int h = 0; h < FILE_COUNT; ++h) {
    const FileEntry& e = k_Flist[h];
    if (e.name[0] == 0) continue;
    if (!names.insert(folded_key(e)).second) {
      lost.push_back("dropped " + name_of(e) + ": an earlier file has the same name and owner (its data, if any, is " +
                     "kept as a new file)");
      continue;
    }
    kept.push_back(repair.read(h));
  }
  int n = 1;
  for (Repair::Found& f : repair.found()) {
    const std::string blocks = std::to_string(f.blocks) + " blocks from block " + std::to_string(f.first) +
                               " that no entry names";
    // A file cut short whose size the found bytes have exactly: they are what its entry lost.
    KeptFile* owner = nullptr;
    for (KeptFile& k : kept)
      if (!owner && k.handle >= 0 && k.bytes.size() < k.entry.size && f.bytes.size() == k.entry.size) owner = &k;
    if (owner) {
      owner->lost = "restored " + name_of(owner->entry) + " (" + std::to_string(f.bytes.size()) + " bytes) from " +
                    blocks + ", as their length is its size (a guess; its entry alone: " + owner->lost + ")";
      owner->bytes = std::move(f.bytes);
      continue;
    }
    KeptFile k{-1, {}, std::move(f.bytes), {}};
    const std::string name = found_name(k.bytes, n, names);
    std::memcpy(k.entry.name, name.data(), name.size());
    k.entry.owner = AppInfo.app_number;
    k.entry.kind = FILE_KIND;
    names.insert(folded_key(k.entry));
    k.lost = "kept " + blocks + " as the new file " + name + " (" + std::to_string(k.bytes.size()) + " bytes)";
    kept.push_back(std::move(k));
  }
  try {
    fs_create();
    for (const KeptFile& f : kept) write_back(f);
  } catch (const sim::Stop& stop) {
    throw std::runtime_error(path + ": the store stopped the terminal: " + stop.detail);
  }
  if (std::vector<std::string> left = storecheck::check(storecheck::mounted_state()); !left.empty())
    throw std::runtime_error(path + ": the rewritten store still fails its check (" + left[0] +
                             "); nothing was changed");
  store.commit();
  for (const KeptFile& f : kept)
    if (f.lost.empty())
      std::printf("%s: kept %s (%zu bytes)\n", path.c_str(), name_of(f.entry).c_str(), f.bytes.size());
  for (const KeptFile& f : kept)
    if (!f.lost.empty()) lost.push_back(f.lost);
  for (const std::string& l : lost) std::printf("%s: %s\n", path.c_str(), l.c_str());
  std::printf("%s: repaired: %zu files kept; %zu not as they were\n", path.c_str(), kept.size(), lost.size());
  return lost.empty() ? 0 : 1;
}
