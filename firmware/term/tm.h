// Time: the 10 ms system tick, the one-second tick, a microsecond clock, 32 software timers,
// and the real-time clock's date and time.
#pragma once
#include <cstdint>
#include "io/term_calls.h"  // set_timer, is_timer_over

extern volatile uint32_t sys_clk;
extern volatile uint32_t iTickCnt;
extern uint32_t iTickRead;
extern uint32_t l_tm_wait[32][2];
extern uint32_t fg_tmuse;
extern uint32_t fg_tm_clk;

void init_sys_clk();
void init_second_tick();
void Timer1Done();
void Timer0Done();
void Rtc_Tick();
uint32_t have_second_tick();
uint32_t get_now_clk();
uint32_t get_now_usclk();

uint8_t req_timer();
void free_timer(uint8_t slot);  // set_timer and is_timer_over are in io/term_calls.h

int gettime(char* buffer);
int getdate(char* buffer);
uint8_t getweek();
void settime(const char* text);
int setdate(const char* text);
int setweek(uint8_t day);
int get_datetime(uint8_t* buffer);
uint8_t get_week(uint8_t year, uint8_t month, uint8_t day);
