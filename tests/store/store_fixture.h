// Test support for the file store: a board with a mounted store, files put into it as an import
// from outside would, and words of the on-flash format read and written by hand.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "board_fixture.h"
#include "sim/devices/rtc.h"
#include "store/filecore.h"
#include "store/log_format.h"

namespace storetest {

inline constexpr OwnerPair kApp{0xFE, FILE_KIND};  // the running program's files
inline constexpr OwnerPair kShared{0, FILE_KIND};  // files that every program may open
inline constexpr sim::DateTime kBoardTime{2009, 6, 15, 8, 0, 0};

// A board whose flash holds a new, empty store, mounted (the store is created once per test
// program and copied).
struct StoreFixture : test::BoardFixture {
  StoreFixture();
  uint8_t* bytes() { return flash->data(); }
};

// The violated invariants of the mounted state (empty when the store can be trusted).
std::vector<std::string> store_problems();

// A board over blank flash (no store) with the clock at kBoardTime.
struct BlankFixture : test::BoardFixture {
  BlankFixture();
  uint8_t* bytes() { return flash->data(); }
};

// Puts a file with these contents into the mounted store: a create through the store, blocks
// from the head of the free list, the data placed straight into flash, then a save.
int put_file(const std::string& name, const std::vector<uint8_t>& contents, OwnerPair pair = kApp);
std::vector<uint8_t> pattern(size_t n, uint8_t seed = 1);
// The contents of a file read back through fs_read from position 0.
std::vector<uint8_t> read_all(int handle);
// The names of the files in the store, as the directory lists them.
std::vector<std::string> file_names();

// The result of a call that returns -1 on failure, with the errno it left.
struct Outcome {
  int result;
  int error;
};
template <typename Call>
Outcome outcome(Call call) {
  errno = 0;
  int r = call();
  return {r, r < 0 ? errno : 0};
}

// Log records as the log holds them (done: the record's done word), and writes of them one
// after another from the log start.
std::vector<uint8_t> create_record(uint16_t handle, const char* name, uint16_t done = 0);
std::vector<uint8_t> remove_record(uint16_t handle, uint16_t done = 0);
void write_log(uint8_t* flash, const std::vector<std::vector<uint8_t>>& records);

uint16_t peek16(const uint8_t* flash, uint32_t addr);
void poke16(uint8_t* flash, uint32_t addr, uint16_t value);

}  // namespace storetest
