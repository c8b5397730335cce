/*
 * Models a serial port as two queues driven by virtual time. Bytes written to UTXH wait in tx_,
 * pass one at a time through the shifter and end in the sent log with the time their last bit
 * left. Bytes from the far end wait in incoming_, sorted by arrival, until on_time() moves them to
 * rx_, where URXH reads take them. next_event() names the moment on_time() has work to do, and the
 * status registers are worked out from the queues at each read.
 */
#include "sim/devices/uart.h"
#include <algorithm>
#include <string>
#include <utility>

namespace sim {

namespace {
constexpr size_t kFifoDepth = 16;
// ULCON, UCON, UFCON.
constexpr Field kWordLength{"WORD_LENGTH", 0, 2}, kStopBits{"STOP_BITS", 2}, kParity{"PARITY", 3, 3};
constexpr Field kReceiveMode{"RECEIVE_MODE", 0, 2}, kTransmitMode{"TRANSMIT_MODE", 2, 2};
constexpr Field kFifoEnable{"FIFO_ENABLE", 0},
    kRxFifoReset{"RX_FIFO_RESET", 1, 1, Access::SelfClearing},
    kTxFifoReset{"TX_FIFO_RESET", 2, 1, Access::SelfClearing};
// UTRSTAT, UERSTAT, UFSTAT.
constexpr Field kRxReady{"RX_READY", 0, 1, Access::ReadOnly},
    kTxBufferEmpty{"TX_BUFFER_EMPTY", 1, 1, Access::ReadOnly},
    kTxEmpty{"TX_EMPTY", 2, 1, Access::ReadOnly};
constexpr Field kOverrun{"OVERRUN", 0, 1, Access::ReadToClear},
    kParityError{"PARITY", 1, 1, Access::ReadToClear},
    kFrameError{"FRAME", 2, 1, Access::ReadToClear}, kBreak{"BREAK", 3, 1, Access::ReadToClear};
constexpr Field kRxCount{"RX_COUNT", 0, 4, Access::ReadOnly},
    kTxCount{"TX_COUNT", 4, 4, Access::ReadOnly}, kRxFifoFull{"RX_FULL", 8, 1, Access::ReadOnly},
    kTxFifoFull{"TX_FULL", 9, 1, Access::ReadOnly};
}  // namespace

Uart::Uart(RegisterBlock& regs, int number, const uint64_t& now, Mclk mclk, Clocked clocked)
    : now_(now), mclk_(std::move(mclk)), clocked_(std::move(clocked)) {
  uint32_t base = 0x01D00000 + 0x4000 * uint32_t(number);
  std::string n = std::to_string(number);
  ulcon_ = &regs.add({base + 0x00, "ULCON" + n, 0,
                      {kWordLength, kStopBits, kParity, {"INFRARED", 6}, reserved(7, 25)}});
  ucon_ = &regs.add({base + 0x04, "UCON" + n, 0,
                     {kReceiveMode, kTransmitMode, {"SEND_BREAK", 4}, {"LOOPBACK", 5},
                      {"RX_ERROR_INTERRUPT", 6}, {"RX_TIMEOUT", 7}, {"RX_INTERRUPT_TYPE", 8},
                      {"TX_INTERRUPT_TYPE", 9}, reserved(10, 22)}});
  ufcon_ = &regs.add({base + 0x08, "UFCON" + n, 0,
                      {kFifoEnable, kRxFifoReset, kTxFifoReset, reserved(3), {"RX_TRIGGER", 4, 2},
                       {"TX_TRIGGER", 6, 2}, reserved(8, 24)}},
                     {.write = [this](Register& r, uint32_t) {
                       if (r.get(kRxFifoReset)) rx_.clear();
                       if (r.get(kTxFifoReset)) tx_.clear();
                     }});
  regs.add({base + 0x0C, "UMCON" + n, 0,
            {{"REQUEST_TO_SEND", 0}, reserved(1, 3), {"AUTO_FLOW", 4}, reserved(5, 27)}});
  // The initial 0x6 sets both transmitter-empty bits, which is also what trstat() gives for an
  // idle port with nothing received.
  regs.add({base + 0x10, "UTRSTAT" + n, 0x6, {kRxReady, kTxBufferEmpty, kTxEmpty, reserved(3, 29)}},
           {.read = [this](const Register&) { return trstat(); }});
  uerstat_ = &regs.add({base + 0x14, "UERSTAT" + n, 0,
                        {kOverrun, kParityError, kFrameError, kBreak, reserved(4, 28)}});
  regs.add({base + 0x18, "UFSTAT" + n, 0,
            {kRxCount, kTxCount, kRxFifoFull, kTxFifoFull, reserved(10, 22)}},
           {.read = [this](const Register&) { return fstat(); }});
  regs.add({base + 0x1C, "UMSTAT" + n, 0,
            {{"CLEAR_TO_SEND", 0, 1, Access::ReadOnly}, reserved(1, 3),
             {"DELTA_CTS", 4, 1, Access::ReadOnly}, reserved(5, 27)}});
  // A byte written to a full FIFO is lost, as on the chip.
  regs.add({base + 0x20, "UTXH" + n, 0, {{"DATA", 0, 8, Access::WriteOnly}, reserved(8, 24)}},
           {.write = [this](Register& r, uint32_t) {
             // The byte in the shifter has already left tx_ and does not count: with the FIFOs
             // off, one byte can wait here while another is being sent.
             if (tx_.size() < depth()) tx_.push_back(uint8_t(r.value));
           }});
  // Reading takes the oldest received byte; an empty FIFO reads the last one again.
  regs.add({base + 0x24, "URXH" + n, 0, {{"DATA", 0, 8, Access::ReadOnly}, reserved(8, 24)}},
           {.read = [this](const Register&) { return received(); },
            .after_read = [this](Register&) {
              // Without this return an empty queue would be popped; last_rx_ stays as it is for
              // the next read.
              if (rx_.empty()) return;
              last_rx_ = rx_.front();
              rx_.pop_front();
            }});
  ubrdiv_ = &regs.add({base + 0x28, "UBRDIV" + n, 0, {{"DIVISOR", 0, 16}, reserved(16, 16)}});
}

size_t Uart::depth() const { return ufcon_->get(kFifoEnable) ? kFifoDepth : 1; }
// Any mode but 0 counts as on. This gates only the start of a byte: one already in the shifter
// finishes even if the mode or the clock is switched off.
bool Uart::transmitting() const { return clocked_() && ucon_->get(kTransmitMode); }
bool Uart::receiving() const { return clocked_() && ucon_->get(kReceiveMode); }

uint32_t Uart::trstat() const {
  uint32_t s = 0;
  if (!rx_.empty()) s |= kRxReady.mask();
  if (tx_.empty()) s |= kTxBufferEmpty.mask();
  // Differs from the buffer flag while the last byte is still in the shifter: the buffer is empty
  // then, the transmitter is not.
  if (tx_.empty() && !shifting_) s |= kTxEmpty.mask();
  return s;
}

uint32_t Uart::fstat() const {
  // The count fields hold 0 to 15; a full FIFO reads count 0 with its full flag.
  uint32_t s = uint32_t(rx_.size() & 0xF) << kRxCount.lsb |
               uint32_t(tx_.size() & 0xF) << kTxCount.lsb;
  if (rx_.size() >= kFifoDepth) s |= kRxFifoFull.mask();
  if (tx_.size() >= kFifoDepth) s |= kTxFifoFull.mask();
  return s;
}

uint32_t Uart::baud() const {
  // The divisor register holds one less than the factor: at 60 MHz, 390 gives 60000000 / (16 *
  // 391) = 9590 baud.
  return uint32_t(mclk_() / (16 * (uint64_t(ubrdiv_->value) + 1)));
}

uint64_t Uart::char_ns() const {
  // Start bit, 5 to 8 data bits, a parity bit in the parity modes (1xx), one or two stop bits.
  uint64_t bits = 1 + 5 + ulcon_->get(kWordLength) + (ulcon_->get(kParity) >> 2) +
                  (ulcon_->get(kStopBits) ? 2 : 1);
  // Multiplying first keeps the precision, and 64 bits hold the largest product. With 8 data bits,
  // no parity and one stop bit, bits is 10; at 60 MHz and divisor 390 a character takes 1042666
  // ns.
  return bits * 16 * (uint64_t(ubrdiv_->value) + 1) * 1000000000ull / mclk_();
}

void Uart::receive(std::span<const uint8_t> bytes, uint64_t from_ns, bool parity_error) {
  uint64_t at = from_ns;
  for (uint8_t b : bytes) {
    incoming_.push_back({{b, at}, parity_error});
    at += char_ns();
  }
  // next_event(), on_time() and slept() look only at the front, so the earliest arrival has to be
  // there. The stable sort keeps bytes due at the same time in the order they were fed.
  std::stable_sort(incoming_.begin(), incoming_.end(),
                   [](const Incoming& x, const Incoming& y) { return x.byte.at_ns < y.byte.at_ns; });
}

uint64_t Uart::next_event() const {
  uint64_t when = kNever;
  // A running byte comes first, since on_time() starts the next one in the same call that ends it.
  // A byte that could start at once asks for a call now.
  if (shifting_) when = shift_end_;
  else if (can_start()) when = now_;
  if (!incoming_.empty()) when = std::min(when, incoming_.front().byte.at_ns);
  return when;
}

void Uart::on_time(uint64_t now) {
  // Finishing comes before starting, so that the shifter is free for the next waiting byte. The
  // log gets shift_end_, the exact end, even when the call comes later.
  if (shifting_ && shift_end_ <= now) {
    shifting_ = false;
    sent_.add({shifted_, shift_end_});
  }
  if (can_start()) {
    shifted_ = tx_.front();
    tx_.pop_front();
    shifting_ = true;
    // Fixed when the byte starts, so a later change of divisor or frame affects only the bytes
    // after it.
    shift_end_ = now + char_ns();
  }
  while (!incoming_.empty() && incoming_.front().byte.at_ns <= now) {
    arrive(incoming_.front());
    incoming_.pop_front();
  }
}

void Uart::arrive(const Incoming& in) {
  if (!receiving()) return;  // a receiver switched off or without its clock hears nothing
  // On overrun the new byte is lost and the queued ones stay. Its parity error is not recorded
  // either, whereas a byte that fits is stored even with wrong parity.
  if (rx_.size() >= depth()) {
    uerstat_->set(kOverrun, 1);
    return;
  }
  rx_.push_back(in.byte.value);
  if (in.parity_error) uerstat_->set(kParityError, 1);
}

// Moving shift_end_ has no effect while the shifter is idle, because it is read only during a
// transmission and set anew at each start. The bytes dropped here never reach arrive() and so set
// no overrun flag.
void Uart::slept(uint64_t ns) {
  // The clocks stood still: a byte being sent finishes later, and what the far end sent
  // meanwhile was not heard.
  shift_end_ += ns;
  while (!incoming_.empty() && incoming_.front().byte.at_ns <= now_) incoming_.pop_front();
}

}  // namespace sim
