// Mifare Classic commands as RC531 register sequences. The chip adds parity and CRC as its
// channel-redundancy register says; the module keeps no state, the chip's registers are the state.
#include "card/cardcmd.h"
#include <cstddef>
#include <cstring>
#include "card/rc531.h"
#include "io/comex.h"
#include "term/target.h"

namespace {

constexpr uint32_t kWaitMs = 25;
constexpr uint32_t kIncrementWaitMs = 525;
constexpr size_t kFifoSize = 64;  // the chip holds no more: a drain ends even on a faulty chip

// Key loaded before every access to the chip's EEPROM: a setting of the build.
constexpr uint8_t kEepromKey[6] = {BOXREADER_RC531_EEPROM_KEY};

// Tag commands.
constexpr uint8_t kRequestIdle = 0x26, kRequestAll = 0x52, kCascadeLevel1 = 0x93,
                  kSelectCount = 0x70, kAuthKeyA = 0x60, kAuthKeyB = 0x61, kRead = 0x30,
                  kWrite = 0xA0, kIncrement = 0xC1, kDecrement = 0xC0, kRestore = 0xC2,
                  kTransfer = 0xB0, kHalt = 0x50;
constexpr uint8_t kAcknowledge = 0x0A;

// REG_ChannelRedundancy: odd parity, plus CRC on sent frames, plus CRC check on received ones.
constexpr uint8_t kParity = 0x03, kParityTxCrc = 0x07, kParityCrc = 0x0F;
constexpr uint8_t kBitFramingShortFrame = 0x07;  // 7 bits of the last byte
constexpr uint8_t kDecoderAnticollision = 0x28;
constexpr uint8_t kControlCrypto1On = 0x08;
constexpr uint8_t kTxControlAntennas = 0x03;
constexpr uint8_t kDataInLine = 1 << LINE_RC_MISO;

uint8_t status(int code) { return uint8_t(code); }

void wait() { delayms(kWaitMs); }

void command(uint8_t cmd) { rc531_register_write(REG_Command, cmd); }

void idle_and_flush() {
  command(CMD_Idle);
  FlushFIFO();
}

void fifo_put(uint8_t byte) { rc531_register_write(REG_FIFOData, byte); }

void fifo_put(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) fifo_put(bytes[i]);
}

// Empties the FIFO into the buffer, keeping at most size bytes; returns how many the chip held.
size_t drain(uint8_t* buffer, size_t size) {
  size_t held = 0;
  for (; held < kFifoSize && rc531_register_read(REG_FIFOLength) != 0; ++held) {
    uint8_t byte = rc531_register_read(REG_FIFOData);
    if (held < size) buffer[held] = byte;
  }
  return held;
}

// The tag's 4-bit answer to a write or value command.
int answer_code(uint8_t answer) {
  switch (answer) {
    case kAcknowledge: return MI_SUCCESS;
    case 0x00: return MI_NAK0ERR;
    case 0x01: return MI_CRCERR;
    case 0x04: return MI_NAK4ERR;
    case 0x05: return MI_PARITYERR;
    default: return MI_BADACKERR;
  }
}

// A tag answer waiting in the FIFO; an empty FIFO is no answer.
int fifo_answer(int if_empty) {
  if (rc531_register_read(REG_FIFOLength) == 0) return if_empty;
  return answer_code(rc531_register_read(REG_FIFOData));
}

// After a phase of a write or value operation: the status, then the tag's acknowledge.
int acknowledge() {
  int code = getError();
  return code != MI_SUCCESS ? code : fifo_answer(MI_NOACKERR);
}

// First phase of a write or value command: command byte and block, answered by a 4-bit code.
int command_phase(uint8_t tag_command, uint8_t block) {
  idle_and_flush();
  rc531_register_write(REG_ChannelRedundancy, kParityTxCrc);
  fifo_put(tag_command);
  fifo_put(block);
  wait();
  command(CMD_Transceive);
  wait();
  return acknowledge();
}

// Value operations: the command phase, then the operand, which the tag does not answer.
int value_operation(uint8_t tag_command, uint8_t block, uint32_t value, uint32_t settle_ms) {
  if (value == 0) return MI_ZEROVALUEERR;
  if (int code = command_phase(tag_command, block)) return code;
  rc531_register_write(REG_ChannelRedundancy, kParityCrc);
  FlushFIFO();
  wait();
  for (int i = 0; i < 4; ++i) fifo_put(uint8_t(value >> (8 * i)));
  wait();
  command(CMD_Transmit);
  delayms(settle_ms);
  return getError();
}

// One step of the authentication: the status, then a refusal the tag may have left in the FIFO.
int authentication_step(uint8_t cmd) {
  command(cmd);
  int code = getError();
  return code != MI_SUCCESS ? code : fifo_answer(MI_SUCCESS);
}

// A key nibble in the chip's coded form: the inverted nibble above the nibble.
uint8_t coded_nibble(uint8_t nibble) { return uint8_t((~nibble & 0x0F) << 4 | nibble); }

}  // namespace

uint8_t mif_open(void) {
  static constexpr struct {
    uint8_t reg, value;
  } kSetup[] = {
      {REG_Page, 0x00},          // linear addressing
      {REG_TxControl, 0x5B},     // both antenna drivers on
      {REG_TimerClock, 0x0A},    // 13.56 MHz / 2^10
      {REG_TimerControl, 0x02},  // the timer starts at the end of each transmission
      {REG_TimerReload, 0x84},   // 132 timer clocks, about 10 ms
      {REG_InterruptEn, 0x7F},   // every interrupt source off
      {REG_InterruptRq, 0x7F},   // every request cleared
      {REG_RxThreshold, 0xF8},
  };
  Port_Set(LINE_SET_INPUT, kDataInLine);
  Port_Set(LINE_RC_POWER, 1);
  Port_Set(LINE_RC_NSS, 1);
  Port_Set(LINE_RC_SCK, 0);
  wait();  // the chip's start-up
  Port_Set(LINE_RC_NSS, 0);
  for (const auto& s : kSetup) rc531_register_write(s.reg, s.value);
  return rc531_register_read(REG_Command);
}

uint8_t mif_close(void) {
  Port_Set(LINE_RC_SCK, 0);
  Port_Set(LINE_RC_NSS, 0);
  Port_Set(LINE_RC_MOSI, 0);
  Port_Set(LINE_RC_POWER, 0);
  return 0;
}

uint8_t mif_request(uint8_t mode, uint8_t* answer) {
  idle_and_flush();
  rc531_register_write(REG_BitFraming, kBitFramingShortFrame);
  fifo_put(mode == 0 ? kRequestIdle : kRequestAll);
  command(CMD_Transceive);
  wait();
  if (drain(answer, MIF_TYPE_SIZE) == 0) return status(MI_NOREPLYERR);
  return status(getErrorNoKEYERR());
}

uint8_t mif_anticoll(uint8_t known_bits, uint8_t* serial) {
  idle_and_flush();
  rc531_register_write(REG_ChannelRedundancy, kParity);
  ClearBitMask(REG_Control, kControlCrypto1On);
  SetBitMask(REG_TxControl, kTxControlAntennas);
  rc531_register_write(REG_DecoderControl, kDecoderAnticollision);
  wait();
  fifo_put(kCascadeLevel1);
  fifo_put(uint8_t(0x20 + 16 * (known_bits / 8) + known_bits % 8));
  wait();
  command(CMD_Transceive);
  wait();
  if (drain(serial, MIF_SERIAL_SIZE) == 0) return status(MI_NOREPLYERR);
  return status(getErrorNoKEYERR());
}

uint8_t mif_select(const uint8_t* serial) {
  rc531_register_write(REG_ChannelRedundancy, kParityCrc);
  fifo_put(kCascadeLevel1);
  fifo_put(kSelectCount);
  fifo_put(serial, 4);
  fifo_put(uint8_t(serial[0] ^ serial[1] ^ serial[2] ^ serial[3]));
  wait();
  command(CMD_Transceive);
  wait();
  return status(getErrorNoKEYERR());  // the select answer stays in the FIFO
}

uint8_t mif_load_key(const uint8_t* key) {
  idle_and_flush();
  for (int i = 0; i < 6; ++i) {
    fifo_put(coded_nibble(key[i] >> 4));
    fifo_put(coded_nibble(key[i] & 0x0F));
  }
  wait();
  command(CMD_LoadKey);
  wait();
  return status(getError());
}

uint8_t mif_authentication(uint8_t key_type, uint8_t sector, const uint8_t* serial) {
  idle_and_flush();
  fifo_put(key_type == 0 ? kAuthKeyA : kAuthKeyB);
  fifo_put(uint8_t(sector * 4 + 3));
  fifo_put(serial, 4);
  if (int code = authentication_step(CMD_Authent1)) return status(code);
  if (int code = authentication_step(CMD_Authent2)) return status(code);
  bool cipher_on = rc531_register_read(REG_Control) & kControlCrypto1On;
  return status(cipher_on ? MI_SUCCESS : MI_CRYPTOOFFERR);
}

uint8_t mif_read(uint8_t block, uint8_t* data) {
  idle_and_flush();
  rc531_register_write(REG_ChannelRedundancy, kParityCrc);
  fifo_put(kRead);
  fifo_put(block);
  wait();
  command(CMD_Transceive);
  wait();
  // The bytes are kept even when the status is an error; no answer at all is no block.
  size_t received = drain(data, MIF_BLOCK_SIZE);
  int code = getError();
  return status(code == MI_SUCCESS && received == 0 ? MI_NOREPLYERR : code);
}

uint8_t mif_write(uint8_t block, const uint8_t* data) {
  if (int code = command_phase(kWrite, block)) return status(code);
  rc531_register_write(REG_ChannelRedundancy, kParityCrc);
  wait();
  fifo_put(data, MIF_BLOCK_SIZE);
  wait();
  command(CMD_Transceive);
  wait();
  // The tag's 4-bit answer alone decides: with the CRC check on, the chip flags even an
  // acknowledge as a CRC error, and without any answer the block may not have been written.
  return status(fifo_answer(MI_NOACKERR));
}

uint8_t mif_increment(uint8_t block, uint32_t value) {
  return status(value_operation(kIncrement, block, value, kIncrementWaitMs));
}

uint8_t mif_decrement(uint8_t block, uint32_t value) {
  return status(value_operation(kDecrement, block, value, kWaitMs));
}

uint8_t mif_transfer(uint8_t block) { return status(command_phase(kTransfer, block)); }

uint8_t mif_restore(uint8_t block) {
  if (int code = command_phase(kRestore, block)) return status(code);
  wait();
  for (int i = 0; i < 4; ++i) fifo_put(0x00);
  wait();
  command(CMD_Transmit);
  wait();
  return status(getError());
}

uint8_t mif_initival(uint8_t* buffer, uint8_t block) {
  for (int i = 0; i < 4; ++i) buffer[4 + i] = uint8_t(~buffer[i]);
  std::memcpy(buffer + 8, buffer, 4);
  buffer[12] = buffer[14] = block;
  buffer[13] = buffer[15] = uint8_t(~block);
  return mif_write(block, buffer);
}

uint8_t mif_halt(void) {
  idle_and_flush();
  // The halt frame carries a CRC like every frame after the anticollision; a tag ignores it
  // without one.
  rc531_register_write(REG_ChannelRedundancy, kParityTxCrc);
  wait();
  fifo_put(kHalt);
  fifo_put(0x00);
  wait();
  command(CMD_Transmit);
  wait();
  getError();  // for its flushing; the tag does not answer a halt
  return 0;
}

uint8_t mif_readrom(uint16_t address, uint8_t count, uint8_t* data) {
  if (uint8_t s = mif_load_key(kEepromKey)) return s;
  idle_and_flush();
  rc531_register_write(REG_ChannelRedundancy, kParity);
  fifo_put(uint8_t(address));
  fifo_put(uint8_t(address >> 8));
  fifo_put(count);
  wait();
  command(CMD_ReadE2);
  wait();
  if (int code = getError()) return status(code);
  drain(data, count);
  return status(MI_SUCCESS);
}

uint8_t mif_writerom(uint16_t address, uint8_t count, const uint8_t* data) {
  if (uint8_t s = mif_load_key(kEepromKey)) return s;
  idle_and_flush();
  rc531_register_write(REG_ChannelRedundancy, kParityTxCrc);
  fifo_put(uint8_t(address));
  fifo_put(uint8_t(address >> 8));
  command(CMD_WriteE2);
  fifo_put(data, count);
  wait();
  int code = getError();
  if (code == MI_SUCCESS) return 0;
  // No tag answers an EEPROM write: what the FIFO holds are data bytes the chip refused to
  // program, so a 0x0A among them is no acknowledge and leaves the refusal standing.
  int answer = fifo_answer(MI_NOACKERR);
  return status(answer == MI_SUCCESS ? code : answer);
}
