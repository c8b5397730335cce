// The calls the Mifare command module leaves to its program, as empty stand-ins: enough for the
// tag reader program to link for the target, where no board answers it.
#include <stdint.h>
#include "reader_board.h"

void Port_Set(int line, int level) { (void)line, (void)level; }
void delayms(uint32_t ms) { (void)ms; }
void rc531_register_write(uint8_t reg, uint8_t value) { (void)reg, (void)value; }
uint8_t rc531_register_read(uint8_t reg) {
  (void)reg;
  return 0;
}
int FlushFIFO(void) { return 0; }
int SetBitMask(uint8_t reg, uint8_t mask) {
  (void)reg, (void)mask;
  return 0;
}
int ClearBitMask(uint8_t reg, uint8_t mask) {
  (void)reg, (void)mask;
  return 0;
}
int getError(void) { return 0; }
int getErrorNoKEYERR(void) { return 0; }
int reader_board_put_tag(const char* dump) {
  (void)dump;
  return 0;
}
