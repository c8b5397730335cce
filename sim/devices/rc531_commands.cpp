// The RC531 model's commands: frames to and from the tags, the key buffer, the Mifare
// authentication and the EEPROM.
#include <algorithm>
#include "sim/devices/rc531.h"

namespace sim {

namespace {

constexpr size_t kCodedKeySize = 12;
// EEPROM: the product information block is read-only, the key area from 0x80 write-only.
constexpr uint16_t kWritableFrom = 0x10, kKeyArea = 0x80;

}  // namespace

void Rc531::start(uint8_t command) {
  running_ = kIdle;  // a new command ends a WriteE2
  switch (command) {
    case kTransceive: air(true); break;
    case kTransmit: air(false); break;
    case kLoadKey: load_key(); break;
    case kAuthent1: authent1(); break;
    case kAuthent2: authent2(); break;
    case kReadE2: read_e2(); break;
    case kWriteE2: start_write_e2(); break;
    default: break;  // Idle, and the commands this model does not have
  }
}

AirFrame Rc531::frame(std::vector<uint8_t> data) const {
  AirFrame f;
  f.data = std::move(data);
  f.odd_parity = channel_redundancy_->get(kParityEn) && channel_redundancy_->get(kParityOdd);
  f.crc = channel_redundancy_->get(kTxCrcEn);
  f.enciphered = control_->get(kCrypto1On);
  return f;
}

// Sends the FIFO's bytes, with TxLastBits bits of the last byte, and takes the answer into the
// FIFO. The short frames REQA and WUPA go out without CRC and outside the cipher, and their
// answer is taken without a CRC check.
void Rc531::air(bool receive_answer) {
  error_ &= uint8_t(~kReceiveErrors);
  AirFrame f = frame(fifo_take(fifo_.size()));
  int last_bits = int(bit_framing_->get(kTxLastBits));
  bit_framing_->set(kTxLastBits, 0);  // it applies to one frame only
  f.last_bits = last_bits ? last_bits : 8;
  bool short_frame = f.is_short();
  if (short_frame) f.crc = f.enciphered = false;
  if (f.data.empty()) return;
  auto r = field_.exchange(f);  // nothing while the antenna drivers are off
  if (receive_answer && r) receive(*r, !short_frame && channel_redundancy_->get(kRxCrcEn));
}

void Rc531::receive(const RfField::Reception& r, bool check_crc) {
  std::vector<uint8_t> data = r.data;
  if (r.collision_bit >= 0) {
    error_ |= kCollErr;
    if (decoder_control_->get(kZeroAfterColl)) {
      size_t byte = size_t(r.collision_bit / 8);
      uint8_t keep = uint8_t((1u << (r.collision_bit % 8 + 1)) - 1);  // up to the collided bit
      data[byte] = uint8_t((data[byte] & keep) | (1u << (r.collision_bit % 8)));
      std::fill(data.begin() + std::ptrdiff_t(byte) + 1, data.end(), 0);
    }
  }
  if (check_crc && !r.crc) error_ |= kCrcErr;  // a short answer carries none
  if (!check_crc && r.crc) {
    uint16_t crc = crc_a(r.data);
    data.push_back(uint8_t(crc));
    data.push_back(uint8_t(crc >> 8));
  }
  push_answer(data);
}

// 12 bytes from the FIFO, each a key nibble below its inverse.
void Rc531::load_key() {
  error_ &= uint8_t(~kKeyErr);
  std::vector<uint8_t> coded = fifo_take(kCodedKeySize);
  bool good = coded.size() == kCodedKeySize &&
              std::all_of(coded.begin(), coded.end(), [](uint8_t b) { return (b >> 4) == (~b & 0x0F); });
  if (!good) {
    error_ |= kKeyErr;
    return;
  }
  for (size_t i = 0; i < key_.size(); ++i)
    key_[i] = uint8_t((coded[2 * i] & 0x0F) << 4 | (coded[2 * i + 1] & 0x0F));
}

// The FIFO holds the authentication command, the block and the serial number. The tag answers
// with its nonce, which the chip keeps; a refusal lands in the FIFO.
void Rc531::authent1() {
  error_ &= uint8_t(~kReceiveErrors);
  authenticating_.reset();
  std::vector<uint8_t> args = fifo_take(6);
  if (args.size() < 6) return;
  auto r = field_.exchange(frame({args[0], args[1]}));
  if (!r) return;
  if (r->collision_bit >= 0) {
    error_ |= kCollErr;
    return;
  }
  if (r->last_bits == 4) {
    fifo_push(r->data[0]);
    return;
  }
  authenticating_ = Uid{args[2], args[3], args[4], args[5]};
}

// The reader's answer from the key buffer and the serial number; the cipher goes on when the tag
// accepts it.
void Rc531::authent2() {
  error_ &= uint8_t(~kReceiveErrors);
  control_->set(kCrypto1On, 0);
  if (!authenticating_) return;
  AirFrame f = frame(std::vector<uint8_t>(8, 0x00));
  f.crc = false;
  f.enciphered = true;
  f.proof = ReaderProof{key_, *authenticating_};
  authenticating_.reset();
  auto r = field_.exchange(f);
  if (!r) return;
  if (r->last_bits == 4) fifo_push(r->data[0]);
  else control_->set(kCrypto1On, r->collision_bit < 0 && r->data.size() == 4);
}

// The FIFO holds the address (low byte first) and the byte count.
void Rc531::read_e2() {
  error_ &= uint8_t(~kAccessErr);
  std::vector<uint8_t> args = fifo_take(3);
  if (args.size() < 3) {
    error_ |= kAccessErr;
    return;
  }
  size_t address = size_t(args[0] | args[1] << 8), count = args[2];
  if (address + count > kKeyArea) {
    error_ |= kAccessErr;
    return;
  }
  auto first = eeprom_.begin() + std::ptrdiff_t(address);
  push_answer({first, first + std::ptrdiff_t(count)});
}

// The FIFO holds the address; the bytes after it, now or later, are programmed one by one.
void Rc531::start_write_e2() {
  error_ &= uint8_t(~kAccessErr);
  std::vector<uint8_t> args = fifo_take(2);
  if (args.size() < 2) {
    error_ |= kAccessErr;
    return;
  }
  e2_address_ = uint16_t(args[0] | args[1] << 8);
  running_ = kWriteE2;
  for (uint8_t byte : fifo_take(fifo_.size())) write_e2(byte);
}

void Rc531::write_e2(uint8_t byte) {
  if (running_ != kWriteE2) return;
  if (e2_address_ < kWritableFrom || e2_address_ >= kEepromSize) {
    error_ |= kAccessErr;
    running_ = kIdle;
    return;
  }
  eeprom_[e2_address_++] = byte;
}

}  // namespace sim
