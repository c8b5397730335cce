// Mounting the store at start-up, and creating a new one.
#include "store/filecore_internal.h"
#include "term/lcd.h"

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

// Empties the log over image B just loaded. With image A invalid the save-state mark is what
// keeps the next mount from creating a new store, so then the whole state is saved instead.
void drop_log() {
  if (s_ImageValid(FLASH_FAT_A))
    s_ResetLog();
  else
    s_SaveFAT();
}

}  // namespace

void fs_create() {
  store_screen();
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
  restore_screen();
}

void fs_init() {
  s_CheckFlash();
  vCMD_OK = 0;
  vCMD_SET = 0x55AA;
  errno = 0;
  bool a_valid = s_ImageValid(FLASH_FAT_A), b_valid = s_ImageValid(FLASH_FAT_B);
  if (!a_valid && (!b_valid || s_FlashWord(LOG_SAVE_STATE) == 0xFFFF))
    fs_create();
  else if (s_FlashHolds(LOG_CREATION_MARK, CREATION_MARK))
    fs_create();
  k_DataRecover = 0;
  a_valid = s_ImageValid(FLASH_FAT_A);
  if (a_valid && !s_ImageValid(FLASH_FAT_B)) {
    // Image B lost while image A is whole: A is what the last save left (or, with the save-state
    // at done, what it was copying), so B is rebuilt from it before anything loads B.
    s_CopyImageAToB();
    if (s_FlashWord(LOG_SAVE_STATE) == 0x0000) s_WriteMark(LOG_COPY_B, vCMD_OK);
  }

  if (s_FlashWord(LOG_RESET_WORD) != 0xFFFF || !s_FlashHolds(LOG_MAGIC_ADDR, LOG_MAGIC)) {
    s_LoadImageB();  // an interrupted log reset: image B is the state
    drop_log();
    return;
  }
  if (s_FlashWord(LOG_SAVE_STATE) == 0x0000) {
    // Image A is complete and a save was copying it to B: finish the copy. An invalid image A
    // is never copied over image B.
    if (a_valid && s_FlashWord(LOG_COPY_B) != 0x0000) {
      s_CopyImageAToB();
      s_WriteMark(LOG_COPY_B, vCMD_OK);
    }
    s_LoadImageB();
    drop_log();
    return;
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
