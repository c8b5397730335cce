/*
 * Plays the tag's side of the exchange as a state machine. receive() sorts frames by state: a
 * request or wake-up leads to Ready, a select with the full serial number to Active, an
 * authentication command to Authenticating and a matching proof to Authenticated, where
 * in_session() runs the block commands. Writes and value operations take two frames, with pending_
 * remembering what the second one is. refuse() and drop() end the session but keep the blocks and
 * the transfer buffer; power_off() clears the buffer as well.
 */
#include "sim/tags/mifare_tag.h"
#include <algorithm>

namespace sim {

namespace {

constexpr uint8_t kRequestIdle = 0x26, kWakeUp = 0x52, kCascadeLevel1 = 0x93, kSelectCount = 0x70,
                  kAuthKeyA = 0x60, kAuthKeyB = 0x61, kRead = 0x30, kWrite = 0xA0,
                  kDecrement = 0xC0, kIncrement = 0xC1, kRestore = 0xC2, kTransfer = 0xB0,
                  kHalt = 0x50;
constexpr uint8_t kAck = 0x0A, kInvalid = 0x04, kCrcError = 0x05, kBufferValid = 0x04;
constexpr uint8_t kTagNonce[4] = {0x01, 0x20, 0x01, 0x45};
constexpr uint8_t kTagAnswer[4] = {0x5A, 0x3C, 0xA5, 0xC3};

int32_t le32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
void put_le32(uint8_t* p, int32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(uint32_t(v) >> (8 * i));
}

// A value block holds the value, its inverse and the value again.
std::optional<int32_t> block_value(const MifareDump::Block& b) {
  int32_t v = le32(&b[0]);
  // The value 5 is stored as 05 00 00 00, FA FF FF FF, 05 00 00 00; copies that disagree mean this
  // is no value block.
  if (le32(&b[4]) != ~v || le32(&b[8]) != v) return std::nullopt;
  return v;
}

}  // namespace

// key_, pending_block_ and pending_command_ can stay, since they are read only after a new command
// has set them.
void MifareTag::power_off() {
  state_ = State::Idle;
  woken_from_halt_ = false;
  sector_ = -1;
  pending_ = Pending::None;
  transfer_buffer_.reset();
}

TagAnswer MifareTag::atqa() const {
  auto a = blocks_.atqa();
  return {{a[0], a[1]}, 8, false};
}

std::optional<TagAnswer> MifareTag::drop() {
  // A tag woken from halt goes back there, so a plain request does not find it again, only a
  // wake-up.
  state_ = woken_from_halt_ ? State::Halt : State::Idle;
  sector_ = -1;
  pending_ = Pending::None;
  return std::nullopt;
}

std::optional<TagAnswer> MifareTag::refuse(bool crc_error) {
  uint8_t code = crc_error ? kCrcError : kInvalid;
  // With a value in the buffer, 4 becomes 0 and 5 becomes 1.
  if (transfer_buffer_) code = uint8_t(code & ~kBufferValid);
  drop();
  return TagAnswer{{code}, 4, false};
}

std::optional<TagAnswer> MifareTag::halt() {
  // Set before drop(), which picks the halt state from this flag.
  woken_from_halt_ = true;
  return drop();
}

std::optional<TagAnswer> MifareTag::acknowledge() { return TagAnswer{{kAck}, 4, false}; }

std::optional<TagAnswer> MifareTag::receive(const AirFrame& f) {
  if (!f.odd_parity || f.data.empty()) return state_ == State::Halt ? std::nullopt : drop();
  if (f.is_short()) return short_frame(f.data[0]);
  switch (state_) {
    case State::Idle:
    case State::Halt: return std::nullopt;  // only a request or a wake-up reaches these
    case State::Ready: return in_ready(f);
    case State::Active: return in_active(f);
    case State::Authenticating: return in_authenticating(f);
    case State::Authenticated: return in_session(f);
  }
  return std::nullopt;
}

std::optional<TagAnswer> MifareTag::short_frame(uint8_t command) {
  bool idle_request = command == kRequestIdle && state_ == State::Idle;
  bool wake_up = command == kWakeUp && (state_ == State::Idle || state_ == State::Halt);
  if (!idle_request && !wake_up) return state_ == State::Halt ? std::nullopt : drop();
  // Must be read before state_ changes; drop() needs it later to find the state to return to.
  woken_from_halt_ = state_ == State::Halt;
  state_ = State::Ready;
  return atqa();
}

std::optional<TagAnswer> MifareTag::in_ready(const AirFrame& f) {
  const auto& d = f.data;
  if (f.enciphered || d.size() < 2 || d[0] != kCascadeLevel1) return drop();
  const uint8_t* serial = blocks_.block(0).data();  // serial number and check byte
  if (d[1] == kSelectCount) {
    // Seven bytes are the two command bytes, the four serial bytes and the check byte, so a wrong
    // check byte fails the comparison too.
    if (!f.crc || d.size() != 7 || !std::equal(d.begin() + 2, d.end(), serial)) return drop();
    state_ = State::Active;
    return TagAnswer{{blocks_.sak()}, 8, true};
  }
  // Anticollision with whole bytes known: the count byte holds the bytes sent, 2 to 6.
  int sent = d[1] >> 4;
  if (f.crc || (d[1] & 0x0F) != 0 || sent < 2 || sent > 6 || int(d.size()) != sent) return drop();
  // 93 20 knows nothing and gets all five bytes; 93 40 with two matching serial bytes gets the
  // other two and the check byte.
  int known = sent - 2;
  if (!std::equal(d.begin() + 2, d.end(), serial)) return std::nullopt;  // not this tag: stays ready
  return TagAnswer{{serial + known, serial + 5}, 8, false};
}

std::optional<TagAnswer> MifareTag::in_active(const AirFrame& f) {
  const auto& d = f.data;
  if (f.enciphered || !f.crc || d.size() != 2) return drop();
  if (d[0] == kAuthKeyA || d[0] == kAuthKeyB) return start_authentication(d[0], d[1]);
  if (d[0] == kHalt && d[1] == 0x00) return halt();
  return drop();
}

// Reached from Active and from a running session; in a session the new sector and key replace the
// old at once, and the proof must be given again.
std::optional<TagAnswer> MifareTag::start_authentication(uint8_t command, uint8_t block) {
  if (block >= MifareDump::kBlocks) return refuse(false);
  sector_ = block / 4;
  key_ = command == kAuthKeyA ? KeyType::A : KeyType::B;
  pending_ = Pending::None;
  state_ = State::Authenticating;
  return TagAnswer{{std::begin(kTagNonce), std::end(kTagNonce)}, 8, false};
}

std::optional<TagAnswer> MifareTag::in_authenticating(const AirFrame& f) {
  const auto& p = f.proof;
  // The proof must carry the stored key of the chosen type. A key B that the trailer lets be read
  // passes here too, but SectorAccess then grants it nothing.
  if (!p || p->key != blocks_.key(sector_, key_) || p->serial != blocks_.uid()) return drop();
  state_ = State::Authenticated;
  return TagAnswer{{std::begin(kTagAnswer), std::end(kTagAnswer)}, 8, false};
}

std::optional<TagAnswer> MifareTag::in_session(const AirFrame& f) {
  const auto& d = f.data;
  if (!f.enciphered) return drop();  // outside the cipher the tag hears noise
  if (!f.crc) return refuse(true);
  // The pending step comes before the command switch, as the first data byte could equal a command
  // code. It is cleared first, so one data frame belongs to one write command.
  if (pending_ == Pending::WriteData) {
    pending_ = Pending::None;
    if (d.size() != MifareDump::kBlockSize) return refuse(false);
    MifareDump::Block data;
    std::copy(d.begin(), d.end(), data.begin());
    return write(pending_block_, data);
  }
  if (pending_ == Pending::ValueOperand) return value_operand(f);
  if (d.size() != 2) return refuse(false);
  int block = d[1];
  switch (d[0]) {
    case kAuthKeyA:
    case kAuthKeyB: return start_authentication(d[0], d[1]);
    case kRead: return read(block);
    case kWrite: return begin_write(block);
    case kIncrement:
    case kDecrement:
    case kRestore: return begin_value(d[0], block);
    case kTransfer: return transfer(block);
    case kHalt: return d[1] == 0x00 ? halt() : refuse(false);
    default: return refuse(false);
  }
}

bool MifareTag::allowed(int block, DataOp op) const {
  // Trailers are refused because their rights come from the other table; read(), begin_write() and
  // write_trailer() handle them.
  if (!in_session_sector(block) || MifareDump::is_trailer(block)) return false;
  if (block == 0 && op != DataOp::Read) return false;  // the manufacturer block
  return blocks_.access(sector_).allows(block % 4, op, key_);
}

std::optional<TagAnswer> MifareTag::read(int block) {
  if (!in_session_sector(block)) return refuse(false);
  MifareDump::Block data = blocks_.block(block);
  if (MifareDump::is_trailer(block)) {
    // Key A never reads back; the access bits and key B only where the conditions allow.
    SectorAccess access = blocks_.access(sector_);
    std::fill_n(data.begin(), 6, 0);
    if (!access.allows(TrailerOp::ReadAccess, key_)) std::fill_n(data.begin() + 6, 4, 0);
    if (!access.allows(TrailerOp::ReadKeyB, key_)) std::fill_n(data.begin() + 10, 6, 0);
  } else if (!allowed(block, DataOp::Read)) {
    return refuse(false);
  }
  return TagAnswer{{data.begin(), data.end()}, 8, true};
}

std::optional<TagAnswer> MifareTag::begin_write(int block) {
  bool trailer = in_session_sector(block) && MifareDump::is_trailer(block);
  // For a trailer the rights wait until the data arrives, since only then is it known which fields
  // change.
  if (!trailer && !allowed(block, DataOp::Write)) return refuse(false);
  pending_ = Pending::WriteData;
  pending_block_ = block;
  return acknowledge();
}

std::optional<TagAnswer> MifareTag::write(int block, const MifareDump::Block& data) {
  if (MifareDump::is_trailer(block)) {
    if (!write_trailer(block, data)) return refuse(false);
  } else {
    blocks_.set_block(block, data);
  }
  return acknowledge();
}

// A trailer is written whole or not at all: every field that changes must be writable with the
// session's key, and the new access bits must be consistent (the tag would lock the sector).
bool MifareTag::write_trailer(int block, const MifareDump::Block& data) {
  const MifareDump::Block& old = blocks_.block(block);
  SectorAccess access = blocks_.access(sector_);
  auto changes = [&](int from, int count) {
    return !std::equal(data.begin() + from, data.begin() + from + count, old.begin() + from);
  };
  // Key A reads as zeros, so a reader that writes back what it read changes key A unless it is all
  // zeros already.
  if (changes(0, 6) && !access.allows(TrailerOp::WriteKeyA, key_)) return false;
  if (changes(6, 4) && !access.allows(TrailerOp::WriteAccess, key_)) return false;
  if (changes(10, 6) && !access.allows(TrailerOp::WriteKeyB, key_)) return false;
  if (!SectorAccess::decode(std::span<const uint8_t, 3>(data.data() + 6, 3))) return false;
  // Later commands decode the conditions afresh, so new access bits rule the rest of this session.
  blocks_.set_block(block, data);
  return true;
}

std::optional<TagAnswer> MifareTag::begin_value(uint8_t command, int block) {
  DataOp op = command == kIncrement ? DataOp::Increment : DataOp::Decrement;
  if (!allowed(block, op) || !block_value(blocks_.block(block))) return refuse(false);
  pending_ = Pending::ValueOperand;
  pending_block_ = block;
  pending_command_ = command;
  return acknowledge();
}

// The operand of a value operation is not answered; the result waits in the transfer buffer.
std::optional<TagAnswer> MifareTag::value_operand(const AirFrame& f) {
  pending_ = Pending::None;
  if (f.data.size() != 4) return refuse(false);
  // begin_value() made sure this is a value block and nothing can write to it before the operand
  // arrives, so the optional holds a value.
  int32_t value = *block_value(blocks_.block(pending_block_));
  uint32_t operand = uint32_t(le32(f.data.data()));
  // Unsigned arithmetic wraps instead of overflowing: 0x7FFFFFFF plus 1 becomes -2147483648. A
  // restore matches neither line and keeps the value read.
  if (pending_command_ == kIncrement) value = int32_t(uint32_t(value) + operand);
  if (pending_command_ == kDecrement) value = int32_t(uint32_t(value) - operand);
  transfer_buffer_ = value;
  return std::nullopt;
}

std::optional<TagAnswer> MifareTag::transfer(int block) {
  // The target may differ from the block the value came from and need not hold a value yet, but it
  // must lie in the session's sector.
  if (!transfer_buffer_ || !allowed(block, DataOp::Decrement)) return refuse(false);
  MifareDump::Block data = blocks_.block(block);  // the address bytes stay
  put_le32(&data[0], *transfer_buffer_);
  put_le32(&data[4], ~*transfer_buffer_);
  put_le32(&data[8], *transfer_buffer_);
  blocks_.set_block(block, data);
  transfer_buffer_.reset();
  return acknowledge();
}

}  // namespace sim
