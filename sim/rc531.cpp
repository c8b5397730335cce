// The RC531 model's serial interface on the port lines and its register file.
#include "rc531.h"
#include <algorithm>

namespace sim {

namespace {

constexpr int kPowerPin = 15;                                      // port C
constexpr int kNssPin = 4, kSckPin = 2, kMosiPin = 1, kMisoPin = 5;  // port E

// The registers held as written, with the chip's start values in this model: paged
// addressing, antenna drivers off, odd parity without CRC.
struct Start {
  uint8_t reg, value;
};
// This table is also the list of registers that plainly store what is written. A register that is
// neither here nor a case in peek() reads as 0.
constexpr Start kHeld[] = {
    {0x00, 0x80},  // Page
    {0x06, 0x00},  // InterruptEn
    {0x07, 0x00},  // InterruptRq
    {0x09, 0x00},  // Control
    {0x0F, 0x00},  // BitFraming
    {0x11, 0x58},  // TxControl
    {0x1A, 0x08},  // DecoderControl
    {0x1C, 0xFF},  // RxThreshold
    {0x22, 0x03},  // ChannelRedundancy
    {0x2A, 0x07},  // TimerClock
    {0x2B, 0x06},  // TimerControl
    {0x2C, 0x0A},  // TimerReload
};

bool held(uint8_t reg) {
  return std::any_of(std::begin(kHeld), std::end(kHeld), [&](const Start& s) { return s.reg == reg; });
}

constexpr uint8_t kControlFlush = 0x01, kControlCrypto1On = 0x08;
constexpr uint8_t kPrimaryErr = 0x04;
constexpr uint8_t kUsePageSelect = 0x80;
constexpr uint8_t kProductInformation[16] = {'R', 'C', '5', '3', '1', 0x00, 0x00, 0x00,
                                             0x53, 0x49, 0x4D, 0x00, 0x00, 0x00, 0x00, 0x01};

}  // namespace

Rc531::Rc531(Ports& ports, const uint64_t& now) : ports_(ports), now_(now) {
  std::copy(std::begin(kProductInformation), std::end(kProductInformation), eeprom_.begin());
  ports_.on_change(Ports::C, [this] { lines_changed(); });
  ports_.on_change(Ports::E, [this] { lines_changed(); });
  ports_.add_input(Ports::E, [this](uint32_t pulled) { return data_out_level(pulled); });
}

void Rc531::set_fitted(bool fitted) {
  fitted_ = fitted;
  lines_changed();
}

void Rc531::clear_logs() {
  frames_.clear();
  accesses_.clear();
  field_.clear_log();
}

// ---- serial interface ----

bool Rc531::line(int pin) const {
  // A pin not set as an output reads high, so an unconfigured chip select leaves the chip
  // deselected.
  return ports_.is_output(Ports::E, pin) ? ports_.out(Ports::E, pin) : true;
}

uint32_t Rc531::data_out_level(uint32_t pulled) const {
  bool high = in_frame_ ? miso_ : true;
  return high ? pulled | (1u << kMisoPin) : pulled & ~(1u << kMisoPin);
}

void Rc531::lines_changed() {
  bool supply = fitted_ && ports_.is_output(Ports::C, kPowerPin) && ports_.out(Ports::C, kPowerPin);
  if (supply && !powered_) power_on();
  if (!supply && powered_) {
    // Cleared before update_field(), which reads it to switch the field off.
    powered_ = false;
    update_field();
  }
  bool nss = line(kNssPin), sck = line(kSckPin);
  bool nss_fell = nss_ && !nss, sck_rose = !sck_ && sck, sck_fell = sck_ && !sck;
  nss_ = nss;
  sck_ = sck;
  // A frame opens only on a falling chip select while the chip answers. If select is already low
  // when start-up ends, it must go high and fall again.
  if (nss || !answering()) in_frame_ = false;
  else if (nss_fell) begin_frame();
  if (!in_frame_) return;
  if (sck_rose) clock_in();
  if (sck_fell) clock_out();
}

void Rc531::begin_frame() {
  in_frame_ = true;
  // Clearing the counters drops a partial byte left by a frame that was cut short. in_byte_ needs
  // no reset, because eight shifts replace it all.
  in_bits_ = out_bits_ = frame_bytes_ = 0;
  miso_ = false;
  frames_.add({});
}

void Rc531::clock_in() {
  in_byte_ = uint8_t(in_byte_ << 1 | (line(kMosiPin) ? 1 : 0));
  if (++in_bits_ < 8) return;
  in_bits_ = 0;
  byte_in(in_byte_);
}

void Rc531::clock_out() {
  // The eighth rising edge of a byte loads the answer; the falling edge after it puts bit 7 on the
  // line, in time for the next rising edge. With nothing loaded the line is low.
  miso_ = out_bits_ > 0 && (out_byte_ & 0x80);
  if (out_bits_ > 0) {
    out_byte_ = uint8_t(out_byte_ << 1);
    --out_bits_;
  }
}

void Rc531::byte_in(uint8_t byte) {
  if (frames_.all().empty()) frames_.add({});  // the log was cleared during the frame
  frames_.back().push_back(byte);
  // 0x84 gives register 0x02 with bit 7 marking a read.
  uint8_t addressed = (byte >> 1) & 0x3F;
  if (frame_bytes_++ == 0) {
    frame_read_ = byte & 0x80;
    frame_reg_ = addressed;
    if (frame_read_) load_output(frame_reg_);
  } else if (frame_read_) {
    // The closing 0x00 loads nothing, so it has no read side effect such as taking another byte
    // from the FIFO.
    if (byte != 0x00) load_output(frame_reg_ = addressed);
  } else {
    // Logs and writes use the register reached after paging, not the number sent.
    uint8_t reg = target(frame_reg_);
    accesses_.add({true, reg, byte});
    write(reg, byte);
  }
}

uint8_t Rc531::parallel_read(uint8_t number) {
  // Without an answer the result is 0xFF, like an undriven line, and no access is logged.
  if (!answering()) return 0xFF;
  uint8_t reg = target(number);
  uint8_t value = read(reg);
  accesses_.add({false, reg, value});
  return value;
}

void Rc531::parallel_write(uint8_t number, uint8_t value) {
  if (!answering()) return;
  uint8_t reg = target(number);
  accesses_.add({true, reg, value});
  write(reg, value);
}

// The content goes out from the next falling clock edge on.
void Rc531::load_output(uint8_t number) {
  uint8_t reg = target(number);
  // The read takes effect here, before any bit is clocked out: a FIFO byte is gone even if the
  // frame ends early.
  out_byte_ = read(reg);
  out_bits_ = 8;
  accesses_.add({false, reg, out_byte_});
}

// ---- registers ----

void Rc531::power_on() {
  powered_ = true;
  // Until this time answering() is false, so serial frames and parallel accesses have no effect.
  ready_at_ = now_ + kStartUpNs;
  regs_.fill(0);
  // Start values go in after the fill and before update_field(), which reads TxControl. Its 0x58
  // has both low bits clear, so the field stays off after power-on.
  for (const Start& s : kHeld) regs_[s.reg] = s.value;
  fifo_.clear();
  error_ = 0;
  crypto_on_ = false;
  key_ = {};
  authenticating_.reset();
  running_ = 0;
  update_field();
}

// With UsePageSelect set, the page register supplies the upper three address bits; the first
// register of every page is the page register itself.
uint8_t Rc531::target(uint8_t number) const {
  if ((number & 0x07) == 0) return kPage;
  // With the page register at 0x82, number 0x02 reaches 2 * 8 + 2 = 0x12. The start value 0x80
  // selects page 0.
  if (regs_[kPage] & kUsePageSelect) return uint8_t((regs_[kPage] & 0x07) << 3 | (number & 0x07));
  return number;
}

// Several registers are not stored but worked out here from live state. This must stay free of
// side effects, since the tests' reg() relies on it.
uint8_t Rc531::peek(uint8_t reg) const {
  switch (reg) {
    case kCommand: return running_;
    case kFifoData: return fifo_.empty() ? 0 : fifo_.front();
    case kPrimaryStatus: return (error_ & 0x7F) ? kPrimaryErr : 0;
    case kFifoLength: return uint8_t(fifo_.size());
    case kErrorFlag: return error_;
    case kControl: return uint8_t(regs_[kControl] | (crypto_on_ ? kControlCrypto1On : 0));
    default: return held(reg) ? regs_[reg] : 0;
  }
}

uint8_t Rc531::read(uint8_t reg) {
  uint8_t value = peek(reg);
  // The value was taken by peek() first, so the front byte is returned and then removed. An empty
  // FIFO reads as 0 and sets no error.
  if (reg == kFifoData && !fifo_.empty()) fifo_.pop_front();
  return value;
}

void Rc531::write(uint8_t reg, uint8_t value) {
  switch (reg) {
    case kCommand: start(value & 0x3F); break;
    case kFifoData:
      if (running_ == kWriteE2) write_e2(value);  // it programs what arrives
      else fifo_push(value);
      break;
    case kInterruptEn:
    case kInterruptRq:  // bit 7 says whether the other bits set or clear
      // With 0x04 stored, writing 0x83 gives 0x07, and writing 0x03 then gives 0x04 again.
      if (value & 0x80) regs_[reg] |= value & 0x7F;
      else regs_[reg] &= uint8_t(~value);
      break;
    case kControl:
      if (value & kControlFlush) {
        fifo_.clear();
        // A flush clears only the overflow flag; other error flags stay.
        error_ &= uint8_t(~kFifoOvfl);
      }
      if (!(value & kControlCrypto1On)) crypto_on_ = false;  // only Authent2 switches it on
      // Flush is a one-time action and the crypto state lives in crypto_on_, so neither bit is
      // stored.
      regs_[kControl] = value & uint8_t(~(kControlFlush | kControlCrypto1On));
      break;
    case kTxControl:
      regs_[reg] = value;
      update_field();
      break;
    default:
      if (held(reg)) regs_[reg] = value;  // status registers and unmodelled ones keep no value
  }
}

void Rc531::push_answer(const std::vector<uint8_t>& bytes) {
  for (uint8_t byte : bytes) fifo_push(byte);
  // Noise goes through fifo_push() too, so it can overflow the FIFO. Clearing it afterwards limits
  // it to one answer.
  for (uint8_t byte : noise_) fifo_push(byte);
  noise_.clear();
}

void Rc531::fifo_push(uint8_t byte) {
  // When 64 bytes are waiting, the new byte is dropped and the older ones stay.
  if (fifo_.size() >= kFifoSize) error_ |= kFifoOvfl;
  else fifo_.push_back(byte);
}

std::vector<uint8_t> Rc531::fifo_take(size_t count) {
  // Asking for more than is there returns what there is, so callers must check the size.
  count = std::min(count, fifo_.size());
  std::vector<uint8_t> bytes(fifo_.begin(), fifo_.begin() + std::ptrdiff_t(count));
  fifo_.erase(fifo_.begin(), fifo_.begin() + std::ptrdiff_t(count));
  return bytes;
}

// The field needs both supply and at least one of the two low TxControl bits, so this must run
// whenever either changes.
void Rc531::update_field() { field_.set_powered(powered_ && (regs_[kTxControl] & 0x03)); }

}  // namespace sim
