// `flashtool repair`: the store is mounted as the terminal mounts it (the better FAT image, the
// log replayed); every file is read out through its chain as far as the chain can be trusted,
// the store is made anew and the files are written back under their handles, names, owners and
// dates. A file whose chain breaks off is cut there, a second file of the same name and owner
// is dropped, and the tool says which and why.
#include "store_repair.h"
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include "image_store.h"
#include "sim/stop.h"
#include "store/filecore_internal.h"
#include "store_check.h"

namespace {

struct KeptFile {
  int handle;
  FileEntry entry;
  std::string bytes;
  std::string cut;  // why the file is shorter than its size said, if it is
};

std::string name_of(const FileEntry& e) { return storecheck::printable_name(e.name); }

std::string folded_key(const FileEntry& e) {
  uint8_t folded[FILE_NAME_SIZE];
  s_FoldName(e.name, folded);
  return std::string(reinterpret_cast<const char*>(folded), FILE_NAME_SIZE) + char(e.owner);
}

// The contents of a file through its chain, as far as the chain can be trusted: up to its size,
// or cut where the chain leaves the store, enters the exchange sector, meets a block already
// read (its own, or another file's) or ends early; why says where, when it is cut.
std::string read_file(const FileEntry& e, std::vector<bool>& taken, std::string& why) {
  const uint32_t exchange = (k_ExchangeAddr - FLASH_DATA) / FLASH_SECTOR_SIZE;
  std::string bytes;
  uint16_t b = e.first_block;
  for (; b != BLOCK_NONE && bytes.size() < e.size; b = k_FAT[b]) {
    char what[120] = "";
    if (!s_IsBlock(b))
      std::snprintf(what, sizeof what, "its chain leaves the store at block number %u", b);
    else if (taken[b])
      std::snprintf(what, sizeof what, "its chain meets block %u, read already", b);
    else if (b / SECTOR_BLOCKS == exchange)
      std::snprintf(what, sizeof what, "its chain enters the exchange sector at block %u", b);
    if (what[0]) {
      why = what;
      return bytes;
    }
    taken[b] = true;
    const size_t n = std::min<size_t>(BLOCK_SIZE, e.size - bytes.size());
    bytes.append(reinterpret_cast<const char*>(hw::flash_ptr(s_BlockAddr(b))), n);
  }
  if (bytes.size() < e.size) why = "its chain ends after " + std::to_string(bytes.size() / BLOCK_SIZE) + " blocks";
  return bytes;
}

void write_back(const KeptFile& f) {
  FileEntry& e = k_Flist[f.handle];
  e = f.entry;
  e.first_block = BLOCK_NONE;
  e.size = 0;
  char name[FILE_NAME_SIZE + 1] = {};
  std::memcpy(name, f.entry.name, FILE_NAME_SIZE);
  const int handle = s_open(name, 1, {e.owner, e.kind});
  if (handle != f.handle) throw std::runtime_error("cannot reopen " + name_of(f.entry));
  const int32_t size = int32_t(f.bytes.size());
  const bool written = size == 0 || fs_write(handle, f.bytes.data(), size) == size;
  fs_close(handle);
  if (!written) throw std::runtime_error("cannot write " + name_of(f.entry) + " back");
}

}  // namespace

int store_repair(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fputs("usage: flashtool repair IMAGE\n", stderr);
    return 2;
  }
  const std::string& path = args[0];
  ImageStore store(path);
  if (store.created()) throw std::runtime_error(path + ": holds no file store to repair");
  const std::vector<std::string> found = store.findings();
  if (found.empty()) {
    std::printf("%s: store ok, nothing to repair\n", path.c_str());
    return 0;
  }
  for (const std::string& f : found) std::printf("%s: found: %s\n", path.c_str(), f.c_str());

  std::vector<KeptFile> kept;
  std::vector<bool> taken(BLOCK_COUNT, false);
  std::set<std::string> names;
  for (int h = 0; h < FILE_COUNT; ++h) {
    const FileEntry& e = k_Flist[h];
    if (e.name[0] == 0) continue;
    if (!names.insert(folded_key(e)).second) {
      std::printf("%s: dropped %s: an earlier file has the same name and owner\n", path.c_str(),
                  name_of(e).c_str());
      continue;
    }
    std::string cut;
    std::string bytes = read_file(e, taken, cut);
    kept.push_back({h, e, std::move(bytes), cut});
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
  for (const KeptFile& f : kept) {
    if (f.cut.empty())
      std::printf("%s: kept %s (%zu bytes)\n", path.c_str(), name_of(f.entry).c_str(), f.bytes.size());
    else
      std::printf("%s: cut %s to %zu bytes of its %u: %s\n", path.c_str(), name_of(f.entry).c_str(),
                  f.bytes.size(), f.entry.size, f.cut.c_str());
  }
  std::printf("%s: repaired: %zu files kept\n", path.c_str(), kept.size());
  return 0;
}
