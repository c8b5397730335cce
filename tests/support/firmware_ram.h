// The firmware's RAM in a test process: its initialised and zero-initialised data, put back to
// what a fresh boot finds, so that tests in one process never see each other's firmware state.
#pragma once

namespace test {

void reset_firmware_ram();

}  // namespace test
