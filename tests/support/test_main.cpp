// The main of every test program: each test starts on firmware RAM as a fresh boot leaves it,
// whatever ran before it in the same process.
#include <gtest/gtest.h>
#include "firmware_ram.h"

namespace {

struct FreshFirmwareRam : ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { test::reset_firmware_ram(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshFirmwareRam);
  return RUN_ALL_TESTS();
}
