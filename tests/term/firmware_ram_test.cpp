// Tests in one process: each starts on the firmware RAM of a fresh boot.
#include <gtest/gtest.h>
#include "firmware_ram.h"
#include "store/filecore.h"
#include "term/key.h"
#include "term/termsvc.h"

namespace {

TEST(FirmwareRam, AResetGivesBackTheDataOfAFreshBoot) {
  hit_val = 'x';      // zero-initialised
  k_FreeBlockNum = 7;
  scr_mode = 0;       // initialised to the text mode
  test::reset_firmware_ram();
  EXPECT_EQ(hit_val, 0);
  EXPECT_EQ(k_FreeBlockNum, 0);
  EXPECT_EQ(scr_mode, 1);
}

// Run in order (or shuffled), the second never sees what the first left.
TEST(FirmwareRam, ATestLeavesStateBehind) { hit_val = 'y'; }
TEST(FirmwareRam, TheNextTestDoesNotSeeIt) { EXPECT_EQ(hit_val, 0); }

}  // namespace
