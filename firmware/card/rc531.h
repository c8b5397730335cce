// The RC531 reader chip over its software-driven serial interface: byte exchange, register
// access, bit masks, the FIFO flush, and the chip's error flags as result codes.
#pragma once
#include <cstdint>

// Registers, by their number under linear addressing.
inline constexpr uint8_t REG_Page = 0x00;
inline constexpr uint8_t REG_Command = 0x01;
inline constexpr uint8_t REG_FIFOData = 0x02;
inline constexpr uint8_t REG_PrimaryStatus = 0x03;
inline constexpr uint8_t REG_FIFOLength = 0x04;
inline constexpr uint8_t REG_InterruptEn = 0x06;
inline constexpr uint8_t REG_InterruptRq = 0x07;
inline constexpr uint8_t REG_Control = 0x09;
inline constexpr uint8_t REG_ErrorFlag = 0x0A;
inline constexpr uint8_t REG_BitFraming = 0x0F;
inline constexpr uint8_t REG_TxControl = 0x11;
inline constexpr uint8_t REG_DecoderControl = 0x1A;
inline constexpr uint8_t REG_RxThreshold = 0x1C;
inline constexpr uint8_t REG_ChannelRedundancy = 0x22;
inline constexpr uint8_t REG_TimerClock = 0x2A;
inline constexpr uint8_t REG_TimerControl = 0x2B;
inline constexpr uint8_t REG_TimerReload = 0x2C;

// Chip commands, written to REG_Command.
inline constexpr uint8_t CMD_Idle = 0x00;
inline constexpr uint8_t CMD_WriteE2 = 0x01;
inline constexpr uint8_t CMD_ReadE2 = 0x03;
inline constexpr uint8_t CMD_Authent1 = 0x0C;
inline constexpr uint8_t CMD_Authent2 = 0x14;
inline constexpr uint8_t CMD_LoadKey = 0x19;
inline constexpr uint8_t CMD_Transmit = 0x1A;
inline constexpr uint8_t CMD_Transceive = 0x1E;

// Result codes of the card layer; its operations return their low byte as the status byte.
inline constexpr int MI_SUCCESS = 0;
inline constexpr int MI_NOREPLYERR = -1;
inline constexpr int MI_CRCERR = -2;
inline constexpr int MI_NAK4ERR = -3;
inline constexpr int MI_CRYPTOOFFERR = -4;
inline constexpr int MI_PARITYERR = -5;
inline constexpr int MI_KeyERR = -9;
inline constexpr int MI_NAK0ERR = -10;
inline constexpr int MI_NOACKERR = -12;
inline constexpr int MI_BADACKERR = -15;
inline constexpr int MI_OVFLERR = -19;
inline constexpr int MI_FRAMINGERR = -21;
inline constexpr int MI_AccessERR = -22;
inline constexpr int MI_COLLERR = -24;
inline constexpr int MI_ZEROVALUEERR = -123;

extern "C" {
uint8_t rc531_spi_rw(uint8_t out);
void rc531_register_write(uint8_t reg, uint8_t value);
uint8_t rc531_register_read(uint8_t reg);
int SetBitMask(uint8_t reg, uint8_t mask);
int ClearBitMask(uint8_t reg, uint8_t mask);
int FlushFIFO(void);
int getError(void);
int getErrorNoKEYERR(void);
}
