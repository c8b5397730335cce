// The room files take in the terminal's store, worked out before anything is written: import
// refuses what does not fit with the figures, and with the largest district that would fit.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace store_room {

// Blocks a file of this many bytes takes.
uint64_t blocks_of(uint64_t bytes);

// A table of the district set by its size: the bytes outside its records, and those of a record.
struct Table {
  uint64_t fixed = 0, record = 0;
  uint64_t bytes(uint64_t records) const { return fixed + records * record; }
};

// The most meters m for which a meter table of m records and a box table of m x boxes / meters
// records (rounded up) take at most `blocks` blocks together.
uint64_t largest_district(const Table& meter_table, const Table& box_table, uint64_t meters, uint64_t boxes,
                          uint64_t blocks);

}  // namespace store_room
