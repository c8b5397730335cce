// Mounting the store at start-up, and creating a new one.
#include "store/filecore_internal.h"

namespace {

constexpr uint16_t kCreationMarkWords[4] = {'I' | 'N' << 8, 'I' | 'T' << 8, 'F' | 'I' << 8,
                                            'L' | 'E' << 8};
static_assert(sizeof kCreationMarkWords == sizeof CREATION_MARK);

// The creation mark tells a mount after a power loss to create again. Marker bytes that are
// neither erased nor the mark mean the log sector holds unknown contents: it is erased first,
// so that nothing of it can be taken for the log of the new store.
void mark_creation() {
  if (s_FlashHolds(LOG_CREATION_MARK, CREATION_MARK)) return;
  s_ThreeAttempts([](int) {
    if (!s_FlashErased(LOG_CREATION_MARK, sizeof CREATION_MARK)) s_EraseSector(FLASH_LOG);
    return s_WriteFlash(LOG_CREATION_MARK, kCreationMarkWords, 4) == 0;
  });
}

void erase_with_message(uint32_t sector) {
  s_EraseSector(sector);
  s_fEraseSector(sector);
}

void copy_image_b_to_a() {
  s_ThreeAttempts([](int) {
    s_EraseSector(FLASH_FAT_A);
    return s_CopyImage(FLASH_FAT_A, FLASH_FAT_B);
  });
}

// Leaves image B holding the better of the two images and image A its copy, so that the rest
// of the mount loads B as always. One whole image is enough: the other is rebuilt from it,
// whatever the save-state word says; the log is kept for the image it belongs to.
using store::ImageState;

void keep_the_better_image(ImageState a, ImageState b) {
  const uint16_t save = s_FlashWord(LOG_SAVE_STATE);
  const bool b_unfinished = save == 0x0000 && s_FlashWord(LOG_COPY_B) != 0x0000;
  if (a > b || (a == b && b_unfinished)) {
    // A carries its magic, which a save writes last: it holds the state that save was writing,
    // the log included, so the save is finished rather than the log replayed onto it.
    if (save == vCMD_SET) s_WriteMark(LOG_SAVE_STATE, vCMD_OK);
    s_CopyImageAToB();
    if (s_FlashWord(LOG_SAVE_STATE) == 0x0000) s_WriteMark(LOG_COPY_B, vCMD_OK);
  } else if (a < b) {
    copy_image_b_to_a();  // image B and the log stay what they were
  }
}

}  // namespace

void fs_create() {
  s_fSaveScreen();
  vCMD_SET = 0x55AA;
  vCMD_OK = 0;
  errno = 0;
  k_DataRecover = 0;
  s_fInitStart();
  s_EmptyStore();
  mark_creation();
  erase_with_message(FLASH_FAT_A);
  erase_with_message(FLASH_FAT_B);
  for (int s = 0; s < DATA_SECTORS; ++s) erase_with_message(FLASH_DATA + uint32_t(s) * FLASH_SECTOR_SIZE);
  // Image B first, then A from B; each magic is programmed last.
  s_ThreeAttempts([](int attempt) {
    if (attempt > 0) {
      s_EraseSector(FLASH_FAT_A);
      s_EraseSector(FLASH_FAT_B);
    }
    return s_WriteImage(FLASH_FAT_B) && s_CopyImage(FLASH_FAT_A, FLASH_FAT_B);
  });
  s_ResetLog();  // also erases the creation mark
  s_fRestoreScreen();
}

void fs_init() {
  ++flash_changes;  // nothing read from the flash before this mount is trusted after it
  s_CheckFlash();
  vCMD_OK = 0;
  vCMD_SET = 0x55AA;
  errno = 0;
  const ImageState a = store::image_state(FLASH_FAT_A), b = store::image_state(FLASH_FAT_B);
  // A new store only on flash where neither image is recognised, or after an interrupted one.
  if ((a == ImageState::Absent && b == ImageState::Absent) || s_FlashHolds(LOG_CREATION_MARK, CREATION_MARK))
    fs_create();
  else
    keep_the_better_image(a, b);
  k_DataRecover = 0;

  switch (store::mount_log()) {
    case store::MountLog::Drop:
      s_LoadImageB();  // image B is the state
      // Records still in the log are dropped unread; after a damaged magic, blocks they wrote
      // are programmed while image B counts them free.
      if (!s_FlashErased(LOG_START, LOG_MAGIC_ADDR - LOG_START) && s_DropProgrammedFreeBlocks())
        s_SaveFAT();
      else
        s_ResetLog();
      return;
    case store::MountLog::FinishSave:
      // Image A is complete and a save was copying it to B: finish the copy.
      if (s_FlashWord(LOG_COPY_B) != 0x0000) {
        s_CopyImageAToB();
        s_WriteMark(LOG_COPY_B, vCMD_OK);
      }
      s_LoadImageB();
      s_ResetLog();
      return;
    case store::MountLog::Replay:
      break;
  }
  s_LoadImageB();
  if (s_FlashWord(LOG_START) == 0xFFFF) {
    // An empty log; one whose area is not erased cannot take records, so the state is saved.
    if (!s_LogTailErased()) s_SaveFAT();
    return;
  }
  s_ReplayLog();
  s_CloseAll();
}
