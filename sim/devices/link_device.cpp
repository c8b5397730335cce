/*
 * Models a byte link behind one data register and two port E status lines. A register read peeks
 * with next, then take removes the byte; a write goes to send, which stamps the byte with the time
 * its transfer ends.
 */
#include "sim/devices/link_device.h"
#include <algorithm>

namespace sim {

namespace {
constexpr int kBusyPin = 5, kEmptyPin = 6;  // port E
}

LinkDevice::LinkDevice(RegisterBlock& regs, Ports& ports, const uint64_t& now)
    : ports_(ports), now_(now) {
  // A read takes the oldest received byte, a write sends one.
  regs.add({0x04000000, "LINK_DATA", 0xFF, {{"DATA", 0, 8}, reserved(8, 24)}},
           {.read = [this](const Register&) { return uint32_t(next()); },
            .after_read = [this](Register&) { take(); },
            .write = [this](Register& r, uint32_t) { send(uint8_t(r.value)); }});
  ports_.add_input(Ports::E, [this](uint32_t levels) { return status_lines(levels); });
}

uint32_t LinkDevice::status_lines(uint32_t levels) const {
  // While not enabled, the device leaves both pins as they were.
  if (!enabled()) return levels;
  levels &= ~(1u << kBusyPin | 1u << kEmptyPin);
  if (busy()) levels |= 1u << kBusyPin;
  if (!has_byte()) levels |= 1u << kEmptyPin;
  return levels;
}

void LinkDevice::send(uint8_t value) {
  if (!fitted_) return;
  // A byte written during a transfer is dropped and counted, not queued.
  if (busy()) {
    ++lost_;
    return;
  }
  busy_until_ = now_ + kByteNs;
  sent_.add({value, busy_until_});
}

uint8_t LinkDevice::next() const { return fitted_ && has_byte() ? received_.front().value : 0xFF; }

void LinkDevice::take() {
  if (fitted_ && has_byte()) received_.pop_front();
}

void LinkDevice::receive(std::span<const uint8_t> bytes, uint64_t from_ns) {
  // New bytes queue behind those still waiting, one byte time apart, even if from_ns is earlier.
  uint64_t at = std::max(from_ns, received_.empty() ? 0 : received_.back().at_ns + kByteNs);
  for (uint8_t b : bytes) {
    received_.push_back({b, at});
    at += kByteNs;
  }
}

}  // namespace sim
