// Test support for the write path: what an operation did to the flash, the log's bytes, writes
// at a position and a store with little room left; for the RAM layout checks (write_layout_test),
// the RAM tables as a value, chains, block bytes and blocks made garbage by hand.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "sim/board/board.h"
#include "store_fixture.h"

namespace storetest {

// What one operation did to the flash.
struct FlashUse {
  uint64_t words = 0, erases = 0;
};
template <typename Op>
FlashUse flash_use(Op op) {
  sim::NorFlash& flash = sim::board().flash;
  const uint64_t words = flash.words_programmed(), steps = flash.steps();
  op();
  const uint64_t programmed = flash.words_programmed() - words;
  return {programmed, flash.steps() - steps - programmed};
}

// Calls back as every flash step from now on begins, with its number (1 = the next). Arming a
// failure or a cut there for one step from now hits that very step.
class StepWatch {
 public:
  explicit StepWatch(std::function<void(uint64_t)> on_step);
  ~StepWatch() { stop(); }
  void stop() { flash_.observe_steps({}); }

 private:
  sim::NorFlash& flash_;
};

// Runs op with the power going in its nth step; true when it went.
bool cut_in_step(uint64_t n, const std::function<void()>& op);

// RAM layout, for write_layout_test. The store's RAM tables, without the creation dates (a replayed create takes the replay's).
struct Tables {
  uint16_t free_count, garbage_count, free_head;
  uint32_t exchange;
  std::vector<uint16_t> fat;
  std::vector<std::string> files;  // name, owner, kind, first block and size of each used entry
  bool operator==(const Tables&) const = default;
};
Tables tables();

// The log sector's bytes.
std::vector<uint8_t> log_bytes();

// Positions the file and writes the bytes there; the fs_write result.
int32_t write_at(int handle, uint32_t position, const std::vector<uint8_t>& bytes);

// The blocks of a file's chain, in order; the bytes of a block.
std::vector<uint16_t> chain(int handle);
std::vector<uint8_t> block_bytes(uint16_t block);

// Takes the block out of the free list and makes it garbage, as a file that had it and was
// removed would leave it.
void make_garbage(uint16_t block);

// Fills the store with a file (straight into flash, as an import would) so that count free
// blocks are left.
void leave_free(uint16_t count);

// A file written inside, over its end, cut, appended to after the cut, cut again, and then
// written so that another file's removed sector is recycled: what it holds, and what the
// recycling writes did. The log then holds the records of it all. Use it with
// ASSERT_NO_FATAL_FAILURE.
struct ReplayWork {
  int handle = -1;
  std::vector<uint8_t> expected;
  uint32_t exchange_before = 0;  // the exchange sector before the recycling writes
  FlashUse recycling;
};
void write_cut_and_recycle(ReplayWork& work);

// Whether the log holds no record.
bool log_empty();

// A store with two files in sector 1, and the bytes a write of 10 bytes at 5 of the first
// makes of it. The write's program steps: its record (1 to 10), the 5 bytes before the data
// (11 to 13), the data with the byte before it (14 to 19), the rest of the block (20 to 524),
// the status word (525).
struct TwoFiles {
  StoreFixture fixture;
  std::vector<uint8_t> a = pattern(3000, 1), b = pattern(2000, 2), written = a;
  const std::vector<uint8_t> field = pattern(10, 3);
  int h;
  TwoFiles() {
    h = put_file("A.DBF", a);
    put_file("B.DBF", b);
    fs_open("A.DBF", 1);
    std::memcpy(written.data() + 5, field.data(), field.size());
  }
  int32_t write() { return write_at(h, 5, field); }
  std::string files_are(const std::vector<uint8_t>& expected_a) const {
    if (read_all(fs_open("A.DBF", 1)) != expected_a) return "A differs";
    if (read_all(fs_open("B.DBF", 1)) != b) return "B differs";
    const std::vector<std::string> p = store_problems();
    return p.empty() ? "" : p.front();
  }
};

// A file of three blocks in a sector with five garbage blocks and no free block left.
struct FileAmidGarbage {
  StoreFixture fixture;
  std::vector<uint8_t> data = pattern(3000);
  int h;
  FileAmidGarbage();
};

// A file whose last block is partly filled, and an append to it cut in its nth step.
struct CutAppend {
  StoreFixture fixture;
  std::vector<uint8_t> old = pattern(1500, 1);
  int h = put_file("A.DBF", old);
  uint16_t last = chain(h).back();
  int32_t free_before = fs_freesize();
  explicit CutAppend(uint64_t n);
  // An append after the mount goes into erased flash and reads back.
  std::string appends_again() const;
};

struct FailCase {
  const char* what;
  uint64_t step;     // the write's program step that does not take
  bool fail_record;  // a sector rebuild, recorded after the write record
};

// Each program step of that write, in turn, made to fail.
inline const FailCase kWriteFailCases[] = {
    {"the record's type word", 1, false},   {"the record's status word", 10, false},
    {"the copied head", 11, true},        {"the head's last byte", 13, true},
    {"the data, after the kept byte", 14, true}, {"the data", 17, true},
    {"the copied tail, after the last data byte", 20, true}, {"the copied tail", 300, true},
    {"the status word", 525, false},
};

}  // namespace storetest
