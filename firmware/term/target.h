// Board start-up, interrupt masking, the fault handler, busy-wait delays, cache and restart.
#pragma once
#include <cstdint>
#include "io/term_calls.h"  // MCLK

// The application-information record at the start of the read-only data. The file store marks
// this application's files with app_number.
struct AppInfoRecord {
  char name[32];
  char id[16];
  char version[16];
  char provider[32];
  char serial[64];
  char build[18];
  uint8_t kind, variant;
  uint8_t reserved[4];
  uint8_t app_number;
  uint8_t unused[75];
};
static_assert(sizeof(AppInfoRecord) == 260);
// At the start of the read-only data, where the loader looks for it.
extern const AppInfoRecord AppInfo __attribute__((section(".appinfo")));

void TargetResetInit();
void Port_Init();
void Isr_Init();
void enable();
void disable();
[[noreturn]] void HaltAbort();
// The delays have C linkage: the card command module, delivered on its own, links against them.
extern "C" void delayus(uint32_t us);
extern "C" void delayms(uint32_t ms);
[[noreturn]] void reboot();
void cach_flushing();
void PllValueCtrl(uint32_t m, uint32_t p, uint32_t s);
void call_nop();

// After the reset handler: board initialisation, services, the application, then restart.
extern "C" [[noreturn]] void system_start();
