#include "uart.h"
#include <algorithm>
#include <string>
#include <utility>

namespace sim {

namespace {
constexpr size_t kFifoDepth = 16;
constexpr uint32_t kRxReady = 0x1, kTxBufferEmpty = 0x2, kTxEmpty = 0x4;
constexpr uint32_t kOverrun = 0x1, kParity = 0x2;
constexpr uint32_t kRxFifoFull = 0x100, kTxFifoFull = 0x200;
constexpr uint32_t kRxFifoReset = 0x2, kTxFifoReset = 0x4;
}  // namespace

Uart::Uart(RegisterBlock& regs, int number, const uint64_t& now, Mclk mclk, Clocked clocked)
    : now_(now), mclk_(std::move(mclk)), clocked_(std::move(clocked)) {
  uint32_t base = 0x01D00000 + 0x4000 * uint32_t(number);
  std::string n = std::to_string(number);
  ulcon_ = &regs.add(base + 0x00, "ULCON" + n, 0);
  ucon_ = &regs.add(base + 0x04, "UCON" + n, 0);
  // The FIFO reset bits clear themselves once the FIFO is emptied.
  ufcon_ = &regs.add(base + 0x08, "UFCON" + n, 0, {}, [this](Register& r, uint32_t v) {
    if (v & kRxFifoReset) rx_.clear();
    if (v & kTxFifoReset) tx_.clear();
    r.value = v & ~(kRxFifoReset | kTxFifoReset);
  });
  regs.add(base + 0x0C, "UMCON" + n, 0);
  regs.add(base + 0x10, "UTRSTAT" + n, 0x6, [this](const Register&) { return trstat(); },
           [](Register&, uint32_t) {});
  regs.add(base + 0x14, "UERSTAT" + n, 0,
           [this](const Register&) { return std::exchange(errors_, 0u); },
           [](Register&, uint32_t) {});
  regs.add(base + 0x18, "UFSTAT" + n, 0, [this](const Register&) { return fstat(); },
           [](Register&, uint32_t) {});
  regs.add(base + 0x1C, "UMSTAT" + n, 0, {}, [](Register&, uint32_t) {});
  // A byte written to a full FIFO is lost, as on the chip.
  regs.add(base + 0x20, "UTXH" + n, 0, {}, [this](Register& r, uint32_t v) {
    r.value = v & 0xFF;
    if (tx_.size() < depth()) tx_.push_back(uint8_t(v));
  });
  regs.add(base + 0x24, "URXH" + n, 0, [this](const Register&) {
    if (!rx_.empty()) {
      last_rx_ = rx_.front();
      rx_.pop_front();
    }
    return uint32_t(last_rx_);
  }, [](Register&, uint32_t) {});
  ubrdiv_ = &regs.add(base + 0x28, "UBRDIV" + n, 0, {},
                      [](Register& r, uint32_t v) { r.value = v & 0xFFFF; });
}

uint32_t Uart::trstat() const {
  uint32_t s = 0;
  if (!rx_.empty()) s |= kRxReady;
  if (tx_.empty()) s |= kTxBufferEmpty;
  if (tx_.empty() && !shifting_) s |= kTxEmpty;
  return s;
}

uint32_t Uart::fstat() const {
  // The count fields hold 0 to 15; a full FIFO reads count 0 with its full flag.
  uint32_t s = uint32_t(rx_.size() & 0xF) | uint32_t(tx_.size() & 0xF) << 4;
  if (rx_.size() >= kFifoDepth) s |= kRxFifoFull;
  if (tx_.size() >= kFifoDepth) s |= kTxFifoFull;
  return s;
}

uint32_t Uart::baud() const {
  return uint32_t(mclk_() / (16 * (uint64_t(ubrdiv_->value) + 1)));
}

uint64_t Uart::char_ns() const {
  // Start bit, 5 to 8 data bits, parity when ULCON bit 5 is set, one or two stop bits.
  uint32_t line = ulcon_->value;
  uint64_t bits = 1 + 5 + (line & 3) + ((line >> 5) & 1) + ((line >> 2) & 1 ? 2 : 1);
  return bits * 16 * (uint64_t(ubrdiv_->value) + 1) * 1000000000ull / mclk_();
}

void Uart::receive(std::span<const uint8_t> bytes, uint64_t from_ns, bool parity_error) {
  uint64_t at = from_ns;
  for (uint8_t b : bytes) {
    incoming_.push_back({{b, at}, parity_error});
    at += char_ns();
  }
  std::stable_sort(incoming_.begin(), incoming_.end(),
                   [](const Incoming& x, const Incoming& y) { return x.byte.at_ns < y.byte.at_ns; });
}

uint64_t Uart::next_event() const {
  uint64_t when = kNever;
  if (shifting_) when = shift_end_;
  else if (can_start()) when = now_;
  if (!incoming_.empty()) when = std::min(when, incoming_.front().byte.at_ns);
  return when;
}

void Uart::on_time(uint64_t now) {
  if (shifting_ && shift_end_ <= now) {
    shifting_ = false;
    sent_.add({shifted_, shift_end_});
  }
  if (can_start()) {
    shifted_ = tx_.front();
    tx_.pop_front();
    shifting_ = true;
    shift_end_ = now + char_ns();
  }
  while (!incoming_.empty() && incoming_.front().byte.at_ns <= now) {
    arrive(incoming_.front());
    incoming_.pop_front();
  }
}

void Uart::arrive(const Incoming& in) {
  if (!receiving()) return;  // a receiver switched off or without its clock hears nothing
  if (rx_.size() >= depth()) {
    errors_ |= kOverrun;
    return;
  }
  rx_.push_back(in.byte.value);
  if (in.parity_error) errors_ |= kParity;
}

void Uart::slept(uint64_t ns) {
  // The clocks stood still: a byte being sent finishes later, and what the far end sent
  // meanwhile was not heard.
  shift_end_ += ns;
  while (!incoming_.empty() && incoming_.front().byte.at_ns <= now_) incoming_.pop_front();
}

}  // namespace sim
