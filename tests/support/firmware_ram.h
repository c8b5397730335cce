// The firmware's RAM in a test process: its initialised and zero-initialised data, put back to
// what a fresh boot finds, so that tests in one process never see each other's firmware state.
#pragma once
#include <cstdint>
#include <vector>

namespace test {

void reset_firmware_ram();

// The firmware's RAM as it was when the copy was made, put back by restore: a check that
// branches off a run on fresh RAM and hands the run back its own.
class FirmwareRamCopy {
 public:
  FirmwareRamCopy();
  void restore() const;

 private:
  std::vector<uint8_t> data_, bss_;
};

}  // namespace test
