// The RC531 model's serial interface on the port lines and its register file.
#include "sim/devices/rc531.h"
#include <algorithm>
#include <tuple>

namespace sim {

namespace {

constexpr int kPowerPin = 15;                                      // port C
constexpr int kNssPin = 4, kSckPin = 2, kMosiPin = 1, kMisoPin = 5;  // port E

constexpr Field kPrimaryErr{"Err", 2, 1, sim::Access::ReadOnly};

constexpr uint8_t kProductInformation[16] = {'R', 'C', '5', '3', '1', 0x00, 0x00, 0x00,
                                             0x53, 0x49, 0x4D, 0x00, 0x00, 0x00, 0x00, 0x01};

}  // namespace

// The ports keep callbacks that hold this object's address, so it must not move, and must stay
// alive as long as they can be called.
Rc531::Rc531(Ports& ports, const uint64_t& now) : ports_(ports), now_(now) {
  add_registers();
  std::copy(std::begin(kProductInformation), std::end(kProductInformation), eeprom_.begin());
  ports_.on_change(Ports::C, [this] { lines_changed(); });
  ports_.on_change(Ports::E, [this] { lines_changed(); });
  ports_.add_input(Ports::E, [this](uint32_t pulled) { return data_out_level(pulled); });
}

// Looking at the lines again lets a chip fitted while its supply pin is already high power up at
// once, and one taken off lose power.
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
  // A pin that is not driven as an output counts as high, so an unconfigured select line opens no
  // frame.
  return ports_.is_output(Ports::E, pin) ? ports_.out(Ports::E, pin) : true;
}

uint32_t Rc531::data_out_level(uint32_t pulled) const {
  // Outside a frame the line reads high. Only this pin's bit is changed; the other levels pass
  // through.
  bool high = in_frame_ ? miso_ : true;
  return high ? pulled | (1u << kMisoPin) : pulled & ~(1u << kMisoPin);
}

// Runs on every write to ports C and E, and finds clock and select edges by comparing the lines
// with their last state. The supply is handled first, since it bears on whether a frame may begin.
void Rc531::lines_changed() {
  bool supply = fitted_ && ports_.is_output(Ports::C, kPowerPin) && ports_.out(Ports::C, kPowerPin);
  if (supply && !powered_) power_on();
  if (!supply && powered_) {
    powered_ = false;
    update_field();
  }
  bool nss = line(kNssPin), sck = line(kSckPin);
  bool nss_fell = nss_ && !nss, sck_rose = !sck_ && sck, sck_fell = sck_ && !sck;
  nss_ = nss;
  sck_ = sck;
  // A frame needs a falling select line while the chip answers. If the line is already low when
  // the chip becomes ready, the frame waits for the next fall.
  if (nss || !answering()) in_frame_ = false;
  else if (nss_fell) begin_frame();
  if (!in_frame_) return;
  if (sck_rose) clock_in();
  if (sck_fell) clock_out();
}

void Rc531::begin_frame() {
  in_frame_ = true;
  in_bits_ = out_bits_ = frame_bytes_ = 0;
  miso_ = false;
  frames_.add({});
}

void Rc531::clock_in() {
  // Bits arrive highest first, on rising clock edges. Eight shifts push out whatever the last byte
  // left, so in_byte_ needs no clearing between frames.
  in_byte_ = uint8_t(in_byte_ << 1 | (line(kMosiPin) ? 1 : 0));
  if (++in_bits_ < 8) return;
  in_bits_ = 0;
  byte_in(in_byte_);
}

void Rc531::clock_out() {
  // Output moves on falling edges, highest bit first. Once the eight bits are gone the line stays
  // low.
  miso_ = out_bits_ > 0 && (out_byte_ & 0x80);
  if (out_bits_ > 0) {
    out_byte_ = uint8_t(out_byte_ << 1);
    --out_bits_;
  }
}

void Rc531::byte_in(uint8_t byte) {
  if (frames_.all().empty()) frames_.add({});  // the log was cleared during the frame
  frames_.back().push_back(byte);
  // Bit 7 of the first byte marks a read and bits 6 to 1 give the register: 0x84 reads number 2,
  // 0x04 writes it.
  uint8_t addressed = (byte >> 1) & 0x3F;
  if (frame_bytes_++ == 0) {
    frame_read_ = byte & 0x80;
    frame_reg_ = addressed;
    if (frame_read_) load_output(frame_reg_);
  } else if (frame_read_) {
    // In a read frame each further byte names the next register to read. A 0x00 loads nothing, so
    // the last byte of a frame can fetch the final answer without setting off another read.
    if (byte != 0x00) load_output(frame_reg_ = addressed);
  } else {
    // In a write frame all bytes after the first go to the same register, which lets one frame
    // fill the FIFO.
    uint8_t reg = target(frame_reg_);
    accesses_.add({true, reg, byte});
    write(reg, byte);
  }
}

uint8_t Rc531::parallel_read(uint8_t number) {
  // The parallel path shares target(), the register file and the access log with the serial one,
  // but a chip that does not answer gives 0xFF and logs nothing.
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
  // The register is read when its address is complete, not when the bits are clocked out, so
  // effects of the read happen even if the frame stops here.
  out_byte_ = read(reg);
  out_bits_ = 8;
  accesses_.add({false, reg, out_byte_});
}

// ---- registers ----

// The registers this model has, by number, with its start values: paged addressing, antenna
// drivers off, odd parity without CRC. The others read 0 and keep nothing written to them.
void Rc531::add_registers() {
  auto read_only = [](const char* name, uint8_t lsb, uint8_t width = 1) {
    return Field{name, lsb, width, sim::Access::ReadOnly};
  };
  page_ = &regs_.add({0x00, "Page", 0x80, {kPageSelect, kUsePageSelect}});
  // Reading gives the command now running, not the last value written; writing starts a command.
  regs_.add({0x01, "Command", 0, {kCommandCode, read_only("IFDetectBusy", 7)}},
            {.read = [this](const Register&) { return uint32_t(running_); },
             .write = [this](Register& r, uint32_t) { start(uint8_t(r.get(kCommandCode))); }});
  regs_.add({0x02, "FIFOData", 0, {{"FIFOData", 0, 8}}},
            {.read = [this](const Register&) { return fifo_.empty() ? 0u : fifo_.front(); },
             .after_read = [this](Register&) { if (!fifo_.empty()) fifo_.pop_front(); },
             .write = [this](Register& r, uint32_t) { fifo_write(uint8_t(r.value)); }});
  // Err is derived from the seven flags in error_ at each read, so it needs no update when a flag
  // changes.
  regs_.add({0x03, "PrimaryStatus", 0,
             {read_only("LoAlert", 0), read_only("HiAlert", 1), kPrimaryErr, read_only("IRq", 3),
              read_only("ModemState", 4, 3), reserved(7)}},
            {.read = [this](const Register&) { return (error_ & 0x7F) ? kPrimaryErr.mask() : 0; }});
  regs_.add({0x04, "FIFOLength", 0, {read_only("FIFOLength", 0, 7), reserved(7)}},
            {.read = [this](const Register&) { return uint32_t(fifo_.size()); }});
  for (auto [number, name, set] :
       {std::tuple{0x06u, "InterruptEn", "SetIEn"}, {0x07u, "InterruptRq", "SetIRq"}})
    regs_.add({number, name, 0, {{"Bits", 0, 7}, {set, 7, 1, sim::Access::WriteOnly}}},
              {.write = [this](Register& r, uint32_t before) { set_or_clear(r, before); }});
  control_ = &regs_.add({0x09, "Control", 0,
                         {kFlushFifo, {"TStartNow", 1}, {"TStopNow", 2}, kCrypto1On,
                          {"PowerDown", 4}, {"StandBy", 5}}},
                        {.write = [this](Register& r, uint32_t) {
                          // A flush empties the FIFO and drops the overflow flag; the other error
                          // flags stay.
                          if (!r.get(kFlushFifo)) return;
                          fifo_.clear();
                          error_ &= uint8_t(~kFifoOvfl);
                        }});
  regs_.add({0x0A, "ErrorFlag", 0,
             {read_only("CollErr", 0), read_only("ParityErr", 1), read_only("FramingErr", 2),
              read_only("CRCErr", 3), read_only("FIFOOvfl", 4), read_only("AccessErr", 5),
              read_only("KeyErr", 6), reserved(7)}},
            {.read = [this](const Register&) { return uint32_t(error_); }});
  bit_framing_ = &regs_.add({0x0F, "BitFraming", 0, {kTxLastBits, {"RxAlign", 4, 3}}});
  tx_control_ = &regs_.add({0x11, "TxControl", 0x58,
                            {kTx1RfEn, kTx2RfEn, {"TX2Cw", 2}, {"TX2Inv", 3}, {"Force100ASK", 4},
                             {"ModulatorSource", 5, 2}}},
                           {.write = [this](Register&, uint32_t) { update_field(); }});
  decoder_control_ = &regs_.add({0x1A, "DecoderControl", 0x08, {kZeroAfterColl}});
  regs_.add({0x1C, "RxThreshold", 0xFF});
  channel_redundancy_ = &regs_.add({0x22, "ChannelRedundancy", 0x03,
                                    {kParityEn, kParityOdd, kTxCrcEn, kRxCrcEn, {"CRC8", 4},
                                     {"CRC3309", 5}}});
  regs_.add({0x2A, "TimerClock", 0x07});
  regs_.add({0x2B, "TimerControl", 0x06});
  regs_.add({0x2C, "TimerReload", 0x0A});
  // This table holds pointers into regs_, so it is filled once all registers are there. Numbers
  // without a register stay null, which peek(), read() and write() check for.
  for (Register& r : regs_.all()) by_number_[r.addr] = &r;
}

void Rc531::power_on() {
  powered_ = true;
  ready_at_ = now_ + kStartUpNs;
  regs_.reset();
  fifo_.clear();
  error_ = 0;
  key_ = {};
  authenticating_.reset();
  running_ = 0;
  // Must follow the register reset, because the field depends on the driver bits in TxControl as
  // well as on powered_.
  update_field();
}

// With UsePageSelect set, the page register supplies the upper three address bits; the first
// register of every page is the page register itself.
uint8_t Rc531::target(uint8_t number) const {
  if ((number & 0x07) == 0) return uint8_t(page_->addr);
  // With page 2 selected, number 0x0A becomes 2 * 8 + 2 = 0x12; without paging it stays 0x0A.
  if (page_->get(kUsePageSelect)) return uint8_t(page_->get(kPageSelect) << 3 | (number & 0x07));
  return number;
}

// Takes the full register number, with no page applied; read() and write() do the same, so their
// callers run target() first.
uint8_t Rc531::peek(uint8_t number) const {
  const Register* r = by_number_[number & 0x3F];
  return r ? uint8_t(r->peek()) : 0;
}

uint8_t Rc531::read(uint8_t number) {
  Register* r = by_number_[number & 0x3F];
  return r ? uint8_t(r->bus_read()) : 0;
}

void Rc531::write(uint8_t number, uint8_t value) {
  if (Register* r = by_number_[number & 0x3F]) r->bus_write(value);
}

void Rc531::set_or_clear(Register& r, uint32_t before) {
  uint32_t bits = r.value & 0x7F;
  // r.value already holds the byte written. From 0x05, writing 0x82 sets bit 1 and gives 0x07,
  // while writing 0x01 clears bit 0 and gives 0x04. Bit 7 is not stored.
  r.value = (r.value & 0x80) ? before | bits : before & ~bits;
}

void Rc531::fifo_write(uint8_t byte) {
  if (running_ == kWriteE2) write_e2(byte);  // it programs what arrives
  else fifo_push(byte);
}

void Rc531::push_answer(const std::vector<uint8_t>& bytes) {
  for (uint8_t byte : bytes) fifo_push(byte);
  // Noise bytes follow one answer only, and count towards the FIFO limit like the rest.
  for (uint8_t byte : noise_) fifo_push(byte);
  noise_.clear();
}

void Rc531::fifo_push(uint8_t byte) {
  // When the FIFO is full the new byte is dropped and the old ones stay.
  if (fifo_.size() >= kFifoSize) error_ |= kFifoOvfl;
  else fifo_.push_back(byte);
}

std::vector<uint8_t> Rc531::fifo_take(size_t count) {
  // Asking for more than is there gives what there is, so callers must check the size of the
  // result.
  count = std::min(count, fifo_.size());
  std::vector<uint8_t> bytes(fifo_.begin(), fifo_.begin() + std::ptrdiff_t(count));
  fifo_.erase(fifo_.begin(), fifo_.begin() + std::ptrdiff_t(count));
  return bytes;
}

void Rc531::update_field() {
  // One driver is enough for a field, but none exists without power.
  field_.set_powered(powered_ && (tx_control_->get(kTx1RfEn) || tx_control_->get(kTx2RfEn)));
}

}  // namespace sim
