/*
 * Gives the store tests a simulated board with a new store on it, and helpers that fill, read and
 * alter that store. The firmware's mount creates the store once per process; each StoreFixture
 * copies that flash image and mounts it. Files are imported straight into the flash and the FAT,
 * then saved, while hand-made log records are laid into the flash for the next fs_init to replay.
 * put_file works on the current board, so a fixture must exist first.
 */
#include "store_fixture.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include "hw/regs.h"
#include "store_check.h"

namespace storetest {

namespace {

// The board as the reset handler leaves it for the store: the watchdog off (a creation takes
// seconds of erases) and the clock at kBoardTime.
void prepare(sim::Persistent& p) {
  hw::WTCON = 0;
  p.rtc_base_seconds = sim::Rtc::to_seconds(kBoardTime);
  p.rtc_weekday_base = 1;
}

// The flash of a new store, made once by the firmware's own mount on blank flash.
const std::vector<uint8_t>& new_store() {
  static const std::vector<uint8_t> image = [] {
    BlankFixture blank;
    fs_init();
    // Copied out, as blank is destroyed on return.
    return std::vector<uint8_t>(blank.flash->data(), blank.flash->data() + sim::FlashImage::kSize);
  }();
  return image;
}

}  // namespace

BlankFixture::BlankFixture() { prepare(persistent); }

StoreFixture::StoreFixture() {
  const std::vector<uint8_t>& image = new_store();
  sim::set_board(board.get());  // the cached store may have been made on another board just now
  std::memcpy(flash->data(), image.data(), image.size());
  prepare(persistent);
  fs_init();
}

std::vector<std::string> store_problems() {
  return storecheck::check(storecheck::mounted_state());
}

int put_file(const std::string& name, const std::vector<uint8_t>& contents, OwnerPair pair) {
  int handle = s_open(name.c_str(), 3, pair);
  EXPECT_GE(handle, 0) << name;
  if (handle < 0) return handle;
  FileEntry& e = k_Flist[handle];
  uint8_t* flash = sim::board().flash.image().data();
  uint16_t previous = BLOCK_NONE;
  // Takes blocks from the head of the free list and chains them: 3000 bytes use three, the last
  // holding 952. The contents must fit in the free blocks.
  for (size_t at = 0; at < contents.size(); at += BLOCK_SIZE) {
    uint16_t b = k_FreeBlockPtr;
    // The head moves on before the block's FAT word, its link to the next free block, is
    // overwritten.
    k_FreeBlockPtr = k_FAT[b];
    --k_FreeBlockNum;
    k_FAT[b] = BLOCK_NONE;
    (previous == BLOCK_NONE ? e.first_block : k_FAT[previous]) = b;
    std::memcpy(flash + FLASH_DATA + b * BLOCK_SIZE, contents.data() + at,
                std::min<size_t>(BLOCK_SIZE, contents.size() - at));
    previous = b;
  }
  e.size = uint32_t(contents.size());
  fs_close(handle);
  s_SaveFAT();
  return handle;
}

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : bytes) {
    x = x * 1103515245u + 12345u;
    // The low bits of such a generator repeat after few steps, so bits 16 to 23 are used.
    b = uint8_t(x >> 16);
  }
  return bytes;
}

std::vector<uint8_t> read_all(int handle) {
  // Asks for 16 bytes more than the size, so a read that ran past the end would show in the
  // result.
  std::vector<uint8_t> out(k_Flist[handle].size + 16);
  EXPECT_EQ(fs_seek(handle, 0, 0), 0);
  int32_t n = fs_read(handle, out.data(), int32_t(out.size()));
  out.resize(size_t(std::max(n, 0)));
  return out;
}

std::vector<std::string> file_names() {
  FileInfoRecord records[FILE_COUNT];
  std::vector<std::string> names;
  for (int i = 0, n = GetFileInfo(records); i < n; ++i) names.push_back(storecheck::printable_name(records[i].name));
  return names;
}

std::vector<uint8_t> create_record(uint16_t handle, const char* name, uint16_t done) {
  std::vector<uint8_t> r(24, 0);
  poke16(r.data(), 0, LOG_CREATE);
  poke16(r.data(), 2, handle);
  r[4] = 0xFE;
  r[5] = FILE_KIND;
  // Pads a short name with zeros and cuts a long one at 16 bytes, without a terminator.
  std::strncpy(reinterpret_cast<char*>(&r[6]), name, 16);
  poke16(r.data(), 22, done);
  return r;
}
std::vector<uint8_t> remove_record(uint16_t handle, uint16_t done) {
  std::vector<uint8_t> r(6, 0);
  poke16(r.data(), 0, LOG_REMOVE);
  poke16(r.data(), 2, handle);
  poke16(r.data(), 4, done);
  return r;
}

void write_log(uint8_t* flash, const std::vector<std::vector<uint8_t>>& records) {
  uint32_t at = LOG_START;
  for (const auto& r : records) {
    std::memcpy(flash + at, r.data(), r.size());
    at += uint32_t(r.size());
  }
}

uint16_t peek16(const uint8_t* flash, uint32_t addr) { return uint16_t(flash[addr] | flash[addr + 1] << 8); }

void poke16(uint8_t* flash, uint32_t addr, uint16_t value) {
  flash[addr] = uint8_t(value);
  flash[addr + 1] = uint8_t(value >> 8);
}

}  // namespace storetest
