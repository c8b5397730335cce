// What a mount will find in the log sector, and what is wrong with the store on the flash as a
// mount is about to read it.
#include "store/filecore_internal.h"

namespace {

bool log_magic_holds() { return store::flash_holds(LOG_MAGIC_ADDR, LOG_MAGIC); }

// Walks the log by the lengths of its records, up to the first type the store does not write:
// when words are programmed after it, they are records a replay never reaches.
uint32_t unreadable_record() {
  uint32_t at = LOG_START;
  while (at + 2 <= LOG_MAGIC_ADDR && store::flash_word(at) != LOG_END) {
    const LogKind* kind = log_kind(store::flash_word(at));
    if (!kind) return store::flash_erased(at + 2, LOG_MAGIC_ADDR - at - 2) ? 0 : at;
    at += kind->bytes;
  }
  return 0;
}

}  // namespace

store::MountLog store::mount_log() {
  if (store::flash_word(LOG_RESET_WORD) != 0xFFFF || !log_magic_holds()) return MountLog::Drop;
  return store::flash_word(LOG_SAVE_STATE) == 0x0000 ? MountLog::FinishSave : MountLog::Replay;
}

store::Damage store::inspect() {
  Damage d{{image_state(FLASH_FAT_A), image_state(FLASH_FAT_B)}, false, 0, 0, false};
  const bool no_save = store::flash_word(LOG_SAVE_STATE) == 0xFFFF;
  d.images_differ = d.images[0] == ImageState::Whole && d.images[1] == ImageState::Whole && no_save &&
                    std::memcmp(hw::flash_ptr(FLASH_FAT_A), hw::flash_ptr(FLASH_FAT_B), FAT_IMAGE_BYTES) != 0;
  if (mount_log() == MountLog::Replay) d.unreadable_record = unreadable_record();
  if (d.unreadable_record) d.unreadable_type = store::flash_word(d.unreadable_record);
  // A wrong log magic is also what an interrupted log reset leaves, so a mount cannot trust the
  // records behind it; without a save before it, they are the last changes, and they are lost.
  d.log_magic_lost = store::flash_word(LOG_RESET_WORD) == 0xFFFF && no_save && !log_magic_holds() &&
                     store::flash_word(LOG_START) != LOG_END;
  return d;
}
