// Mounting the store at start-up, and creating a new one.
#include "store/filecore_internal.h"

namespace {

// The creation mark tells a mount after a power loss to create again. Marker bytes that are
// neither erased nor the mark mean the log sector holds unknown contents: it is erased first,
// so that nothing of it can be taken for the log of the new store.
void mark_creation() {
  if (store::flash_holds(LOG_CREATION_MARK, CREATION_MARK)) return;
  store::three_attempts([](int) {
    if (!store::flash_erased(LOG_CREATION_MARK, sizeof CREATION_MARK)) s_EraseSector(FLASH_LOG);
    return s_WriteFlash(LOG_CREATION_MARK, CREATION_MARK, sizeof CREATION_MARK / 2) == 0;
  });
}

void erase_with_message(uint32_t sector) {
  s_EraseSector(sector);
  s_fEraseSector(sector);
}

void copy_image_b_to_a() {
  store::three_attempts([](int) {
    s_EraseSector(FLASH_FAT_A);
    return store::copy_image(FLASH_FAT_A, FLASH_FAT_B);
  });
}

// Leaves image B holding the better of the two images and image A its copy, so that the rest
// of the mount loads B as always. One whole image is enough: the other is rebuilt from it,
// whatever the save-state word says; the log is kept for the image it belongs to.
using store::ImageState;

void keep_the_better_image(ImageState a, ImageState b) {
  const uint16_t save = store::flash_word(LOG_SAVE_STATE);
  const bool b_unfinished = save == 0x0000 && store::flash_word(LOG_COPY_B) != 0x0000;
  if (a > b || (a == b && b_unfinished)) {
    // A carries its magic, which a save writes last: it holds the state that save was writing,
    // the log included, so the save is finished rather than the log replayed onto it.
    if (save == vCMD_SET) store::write_mark(LOG_SAVE_STATE, vCMD_OK);
    store::copy_image_a_to_b();
    if (store::flash_word(LOG_SAVE_STATE) == 0x0000) store::write_mark(LOG_COPY_B, vCMD_OK);
  } else if (a < b) {
    copy_image_b_to_a();  // image B and the log stay what they were
  }
}

}  // namespace

void fs_create() {
  store::put_screen_aside();
  vCMD_SET = LOG_MARK_SET;
  vCMD_OK = LOG_MARK_DONE;
  errno = 0;
  k_DataRecover = 0;
  s_fInitStart();
  store::empty_store();
  mark_creation();
  erase_with_message(FLASH_FAT_A);
  erase_with_message(FLASH_FAT_B);
  for (int s = 0; s < DATA_SECTORS; ++s) erase_with_message(FLASH_DATA + uint32_t(s) * FLASH_SECTOR_SIZE);
  // Image B first, then A from B; each magic is programmed last.
  store::three_attempts([](int attempt) {
    if (attempt > 0) {
      s_EraseSector(FLASH_FAT_A);
      s_EraseSector(FLASH_FAT_B);
    }
    return store::write_image(FLASH_FAT_B) && store::copy_image(FLASH_FAT_A, FLASH_FAT_B);
  });
  store::reset_log();  // also erases the creation mark
  store::bring_screen_back();
}

void fs_init() {
  ++store::flash_changes;  // nothing read from the flash before this mount is trusted after it
  s_CheckFlash();
  vCMD_OK = LOG_MARK_DONE;
  vCMD_SET = LOG_MARK_SET;
  errno = 0;
  const ImageState a = store::image_state(FLASH_FAT_A), b = store::image_state(FLASH_FAT_B);
  // A new store only on flash where neither image is recognised, or after an interrupted one.
  if ((a == ImageState::Absent && b == ImageState::Absent) || store::flash_holds(LOG_CREATION_MARK, CREATION_MARK))
    fs_create();
  else
    keep_the_better_image(a, b);
  k_DataRecover = 0;

  switch (store::mount_log()) {
    case store::MountLog::Drop:
      store::load_image_b();  // image B is the state
      // Records still in the log are dropped unread; after a damaged magic, blocks they wrote
      // are programmed while image B counts them free.
      if (!store::flash_erased(LOG_START, LOG_MAGIC_ADDR - LOG_START) && store::drop_programmed_free_blocks())
        s_SaveFAT();
      else
        store::reset_log();
      return;
    case store::MountLog::FinishSave:
      // Image A is complete and a save was copying it to B: finish the copy.
      if (store::flash_word(LOG_COPY_B) != 0x0000) {
        store::copy_image_a_to_b();
        store::write_mark(LOG_COPY_B, vCMD_OK);
      }
      store::load_image_b();
      store::reset_log();
      return;
    case store::MountLog::Replay:
      break;
  }
  store::load_image_b();
  if (store::flash_word(LOG_START) == 0xFFFF) {
    // An empty log; one whose area is not erased cannot take records, so the state is saved.
    if (!store::log_tail_erased()) s_SaveFAT();
    return;
  }
  store::replay_log();
  store::close_all();
}
