// A Mifare Classic 1K tag with a 4-byte serial number, as the reader's frames find it: request
// and wake-up, anticollision and select of cascade level 1, authentication with the keys of the
// sector trailers, read and write of 16-byte blocks under the access conditions, the value
// operations through the transfer buffer, and halt. Write and value commands are answered with
// 4-bit codes: 0xA acknowledge, 0x0 or 0x4 invalid operation, 0x1 or 0x5 parity or CRC error
// (0x0 and 0x1 while the transfer buffer holds a value). After a refusal the tag falls back to
// idle (or halt, when a wake-up brought it from there), and so it does on a frame it cannot use.
#pragma once
#include <cstdint>
#include <optional>
#include "sim/tags/air_frame.h"
#include "sim/tags/mifare_dump.h"

namespace sim {

class MifareTag {
 public:
  enum class State { Idle, Ready, Active, Authenticating, Authenticated, Halt };
  explicit MifareTag(const MifareDump& dump) : blocks_(dump) {}

  // A frame from the reader; the tag's answer, if it gives one.
  std::optional<TagAnswer> receive(const AirFrame& frame);
  // The field went away: only the blocks remain.
  void power_off();

  State state() const { return state_; }
  const MifareDump& content() const { return blocks_; }

 private:
  enum class Pending { None, WriteData, ValueOperand };

  std::optional<TagAnswer> short_frame(uint8_t command);
  std::optional<TagAnswer> in_ready(const AirFrame& f);
  std::optional<TagAnswer> in_active(const AirFrame& f);
  std::optional<TagAnswer> in_authenticating(const AirFrame& f);
  std::optional<TagAnswer> in_session(const AirFrame& f);
  std::optional<TagAnswer> start_authentication(uint8_t command, uint8_t block);
  std::optional<TagAnswer> read(int block);
  std::optional<TagAnswer> begin_write(int block);
  std::optional<TagAnswer> write(int block, const MifareDump::Block& data);
  std::optional<TagAnswer> begin_value(uint8_t command, int block);
  std::optional<TagAnswer> value_operand(const AirFrame& f);
  std::optional<TagAnswer> transfer(int block);
  bool write_trailer(int block, const MifareDump::Block& data);

  TagAnswer atqa() const;
  std::optional<TagAnswer> refuse(bool crc_error);  // a 4-bit refusal, then back to idle
  std::optional<TagAnswer> drop();                  // no answer, back to idle
  std::optional<TagAnswer> halt();                  // no answer; only a wake-up brings it back
  std::optional<TagAnswer> acknowledge();
  bool in_session_sector(int block) const { return block >= 0 && block < 64 && block / 4 == sector_; }
  bool allowed(int block, DataOp op) const;

  MifareDump blocks_;
  State state_ = State::Idle;
  bool woken_from_halt_ = false;
  int sector_ = -1;                 // of the session, or of the authentication under way
  KeyType key_ = KeyType::A;
  Pending pending_ = Pending::None;
  int pending_block_ = 0;
  uint8_t pending_command_ = 0;
  std::optional<int32_t> transfer_buffer_;
};

}  // namespace sim
