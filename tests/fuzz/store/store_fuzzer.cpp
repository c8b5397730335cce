// libFuzzer target: the store's mount and the file calls on flash images patched at random.
// The input patches a store with files and a log; the mount and every call must stay inside the
// flash and its tables, end, and never stop the terminal. A store the invariant check trusts
// after the mount must still be trusted after the calls and a second mount.
#include <sys/mman.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include "sim/board/board.h"
#include "sim/devices/flash_image.h"
#include "hw/regs.h"
#include "sim/board/persistent.h"
#include "store/filecore.h"
#include "store/log_format.h"
#include "store_check.h"

namespace {

constexpr uint32_t kStoreStart = FLASH_FAT_A, kStoreEnd = FLASH_SIZE;

struct Fuzzing {
  sim::FlashImage flash;
  std::vector<uint8_t> baseline;  // the store every input starts from
};
Fuzzing* fuzzing;

std::unique_ptr<sim::Board> new_board(sim::Persistent& persistent) {
  auto board = std::make_unique<sim::Board>(persistent, fuzzing->flash);
  hw::WTCON = 0;
  return board;
}

// A file put into the store as an import would: blocks from the free list, data in flash.
void put_file(const char* name, uint32_t size, OwnerPair pair) {
  int h = s_open(name, 3, pair);
  uint16_t previous = BLOCK_NONE;
  for (uint32_t at = 0; at < size; at += BLOCK_SIZE) {
    uint16_t b = k_FreeBlockPtr;
    k_FreeBlockPtr = k_FAT[b];
    --k_FreeBlockNum;
    k_FAT[b] = BLOCK_NONE;
    (previous == BLOCK_NONE ? k_Flist[h].first_block : k_FAT[previous]) = b;
    uint32_t n = size - at < BLOCK_SIZE ? size - at : BLOCK_SIZE;
    std::memset(fuzzing->flash.data() + FLASH_DATA + b * BLOCK_SIZE, int(at / BLOCK_SIZE + 1), n);
    previous = b;
  }
  k_Flist[h].size = size;
  fs_close(h);
}

void make_baseline() {
  sim::Persistent persistent;
  auto board = new_board(persistent);
  fs_init();
  put_file("bxk.dbf", 3000, {0xFE, 4});
  put_file("dfk.dbf", 1024, {0xFE, 4});
  put_file("tqk.dbf", 10, {0, 4});
  put_file("gone", 2100, {0xFE, 4});
  s_SaveFAT();
  fs_open("logged", 3);
  fs_remove("gone");
  fs_open("later", 3);
  const uint8_t* f = fuzzing->flash.data();
  fuzzing->baseline.assign(f + kStoreStart, f + kStoreEnd);
}

// Reads the input as patches: area, offset, length, bytes.
class Patches {
 public:
  Patches(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool more() const { return end_ - p_ >= 4; }
  uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
  void apply(uint8_t* flash) {
    static constexpr struct Area {
      uint32_t start, size;
    } kAreas[] = {
        {FLASH_FAT_B, 0x12},                   // image B's header
        {FLASH_FAT_B + FAT_TABLE, 0x3000},     // its allocation table
        {FLASH_FAT_B + FAT_FILES, 0x1800},     // its file list
        {FLASH_FAT_A, FAT_IMAGE_BYTES},        // image A
        {FLASH_LOG, 0x10},                     // the log header
        {LOG_START, 0x400},                    // the first log records
        {FLASH_LOG, 0x10000},                  // the whole log sector
        {FLASH_DATA + 0x10000, 0x10000},       // the data blocks of the files
    };
    const Area& a = kAreas[byte() % std::size(kAreas)];
    uint32_t offset = (uint32_t(byte()) | uint32_t(byte()) << 8) % a.size;
    uint32_t n = byte() % 32 + 1;
    bool both_images = a.start >= FLASH_FAT_B && a.start < FLASH_FAT_B + 0x10000 && (offset & 1);
    for (uint32_t i = 0; i < n && offset + i < a.size && p_ < end_; ++i) {
      uint8_t v = *p_++;
      flash[a.start + offset + i] = v;
      if (both_images) flash[FLASH_FAT_A + (a.start - FLASH_FAT_B) + offset + i] = v;
    }
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "store fuzzer: %s\n", what);
  std::abort();
}

// Every file call on every file, and a few that change the store.
void exercise(Patches& input) {
  static uint8_t buffer[70000];
  FileInfoRecord records[FILE_COUNT];
  int listed = GetFileInfo(records);
  for (int i = 0; i < listed; ++i) {
    char name[FILE_NAME_SIZE + 1] = {};
    std::memcpy(name, records[i].name, FILE_NAME_SIZE);
    int h = s_open(name, 1, {records[i].owner, records[i].kind});
    if (h < 0) continue;
    while (fs_read(h, buffer, sizeof buffer) > 0) {
    }
    for (int k = 0; k < 3; ++k) {
      int32_t offset = int32_t(uint32_t(input.byte()) << 4 | input.byte()) - 1024;
      fs_seek(h, offset, input.byte() % 3);
      fs_read(h, buffer, input.byte() * 16);
    }
    fs_feof(h);
    uint8_t record[32];
    File_inf_get(h, record);
    fs_close(h);
  }
  fs_open("fuzz new", 3);
  if (listed > 0) {
    char name[FILE_NAME_SIZE + 1] = {};
    std::memcpy(name, records[input.byte() % listed].name, FILE_NAME_SIZE);
    fs_remove(name);
  }
  if (input.byte() == 0x5A && listed > 0) fs_rename(records[0].handle, "renamed", {0xFE, 4});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing = new Fuzzing;
  // Guard pages around the flash, so that a read outside it faults.
  for (uint8_t* at : {fuzzing->flash.data() - 0x10000, fuzzing->flash.data() + FLASH_SIZE})
    mmap(at, 0x10000, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  make_baseline();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t* flash = fuzzing->flash.data();
  std::memcpy(flash + kStoreStart, fuzzing->baseline.data(), fuzzing->baseline.size());
  Patches input(data, size);
  bool keep_magics = input.byte() & 1;  // otherwise both images stay recognised
  while (input.more()) input.apply(flash);
  if (!keep_magics) {
    std::memcpy(flash + FLASH_FAT_A, fuzzing->baseline.data(), 8);
    std::memcpy(flash + FLASH_FAT_B, fuzzing->baseline.data() + (FLASH_FAT_B - kStoreStart), 8);
  }
  sim::Persistent persistent;
  auto board = new_board(persistent);
  try {
    fs_init();
    bool trusted = storecheck::check(storecheck::mounted_state()).empty();
    Patches calls(data, size);
    exercise(calls);
    fs_init();
    if (trusted && !storecheck::check(storecheck::mounted_state()).empty())
      finding("the calls broke a store the check trusted");
  } catch (const sim::Stop& stop) {
    finding(("the terminal stopped: " + stop.detail).c_str());
  }
  return 0;
}
