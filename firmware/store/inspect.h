// The store's flash read from outside its operations: what a mount will find in the FAT images
// and the log, and the data area's blocks. The mount decides with it, and the back office reads
// images with it, so that both read the flash the same way.
#pragma once
#include <cstdint>
#include "store/filecore.h"

namespace store {

// A FAT image (FLASH_FAT_A or FLASH_FAT_B): nothing recognisable (no magic), a store whose
// directory does not hang together, or a store that can be loaded. A whole image has its magic,
// and counters, chains and sizes that agree: every block outside the exchange sector in one
// chain or garbage, the counts matching, no file longer than its chain.
enum class ImageState : uint8_t { Absent, Damaged, Whole };
ImageState image_state(uint32_t image);

// What a mount does with the log, once it has settled the FAT images: drop it unread after an
// interrupted log reset (or a damaged magic), finish a save whose image A is complete, or
// replay its records onto image B.
enum class MountLog : uint8_t { Drop, FinishSave, Replay };
MountLog mount_log();

// What is wrong with the store on the flash, read before a mount repairs it.
struct Damage {
  ImageState images[2];  // A, B
  bool images_differ;    // both whole but unlike while no save runs: the mount loads B
  // A record of a type the store does not write, with records after it: a replay ends there
  // and what they did is lost. 0 when there is none, or the log is not replayed.
  uint32_t unreadable_record;
  uint16_t unreadable_type;  // its type word
  // The log magic is damaged behind records since the last save: a mount drops them.
  bool log_magic_lost;
};
Damage inspect();

// Blocks of the data area and their flash.
inline bool is_block(uint16_t block) { return block < BLOCK_COUNT; }
inline uint32_t block_address(uint16_t block) { return FLASH_DATA + uint32_t(block) * BLOCK_SIZE; }
bool block_erased(uint16_t block);

// A file name as the store compares names: up to its terminator, a to z upper-cased, zeros
// after.
void fold_name(const uint8_t* name, uint8_t (&folded)[FILE_NAME_SIZE]);

}  // namespace store
