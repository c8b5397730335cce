// Keypad and beeper: the 10 ms matrix scan, the one-key buffer, the key click and timed beeps.
#pragma once
#include <cstdint>
#include "io/term_calls.h"  // kbhit, getch

inline constexpr uint8_t KEY_CLEAR = 130, KEY_LIGHT = 132, KEY_F1 = 136, KEY_F2 = 137,
                         KEY_ENTER = 141, KEY_UP = 142, KEY_DOWN = 143, KEY_POWER = 146;

extern uint8_t ls_key_scan_val;  // scan code seen at the previous scan
extern uint32_t scan_num;        // scans in a row that saw it, from 0
extern volatile uint8_t hit_val; // the one-key buffer, 0 when empty
extern uint8_t num_k;            // key code of the key being held
extern uint32_t iBeepCnt;

uint8_t KeyScan();
uint8_t key_changkey(uint8_t scan_code);
void sys_intr_scan();
void user_action();
uint32_t kb_press_key(uint8_t* code);  // kbhit and getch are in io/term_calls.h

void enable_beep();
void disable_beep();
uint32_t is_beep_on();
void wait_beep_off();  // busy-waits until the beep has ended
void Beep(uint32_t ms);
void beep(uint8_t ms);
void bell(uint8_t n);

void set_idle_key();
void pow_ctrl();
void ExInt3Done();
void ExInt4567Done();
