// The invariants of a mounted file store, checked against its RAM state and the flash: used by
// `flashtool check` and by the store's tests after every kind of power loss.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>
#include "store/filecore.h"

namespace storecheck {

struct StoreState {
  uint16_t free_count;
  uint16_t garbage_count;
  uint16_t free_head;
  uint32_t exchange;
  std::span<const uint16_t, BLOCK_COUNT> fat;
  std::span<const FileEntry, FILE_COUNT> files;
  const uint8_t* flash;  // the whole 8 MB
};

// The firmware's RAM state (k_FAT, k_Flist, ...) over the flash of the simulated board.
StoreState mounted_state();

// One line per violated invariant; empty when the store can be trusted.
std::vector<std::string> check(const StoreState& store);

// A file name for messages: printable ASCII as it is, other bytes as \xHH.
std::string printable_name(const uint8_t (&name)[FILE_NAME_SIZE]);

}  // namespace storecheck
