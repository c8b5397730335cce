/*
 * Sizes files in whole blocks and binary-searches the meter count, which works because neither
 * table shrinks as meters are added.
 */
#include "store_room.h"
#include "store/filecore.h"

namespace store_room {

uint64_t blocks_of(uint64_t bytes) { return (bytes + BLOCK_SIZE - 1) / BLOCK_SIZE; }

uint64_t largest_district(const Table& meter_table, const Table& box_table, uint64_t meters, uint64_t boxes,
                          uint64_t blocks) {
  auto fits = [&](uint64_t m) {
    const uint64_t b = meters ? (m * boxes + meters - 1) / meters : 0;
    return blocks_of(meter_table.bytes(m)) + blocks_of(box_table.bytes(b)) <= blocks;
  };
  uint64_t low = 0, high = blocks * BLOCK_SIZE;  // fits(low); a table of more records than bytes cannot fit
  if (!fits(low)) return 0;
  while (low < high) {
    // Rounded up so that low = mid moves on: with low 4 and high 5, mid is 5.
    const uint64_t mid = low + (high - low + 1) / 2;
    if (fits(mid)) low = mid;
    else high = mid - 1;
  }
  return low;
}

}  // namespace store_room
