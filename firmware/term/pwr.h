// Sleep in stop mode, woken by the power key; the second counters behind automatic power-off.
#pragma once
#include <cstdint>

extern volatile uint32_t bios_cnt[10];  // second counters; 1 is the power-off countdown
extern uint32_t bios_data[10];          // their reload values
extern volatile uint32_t bios_flag;     // bit 8: stop switch off (no sleep, no countdown)

void set_bios_data(uint32_t value, uint32_t index);
uint32_t use_stop_switch(uint32_t on);
void stop_mode_ent(uint32_t wake_by_any_key);
void stop_port_set();
