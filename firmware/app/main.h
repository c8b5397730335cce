// The meter-reading application: entry, menus and the working state shared by its screens.
#pragma once
#include <cstdint>

inline constexpr int32_t NONE_SELECTED = 9999;

// Working state, all cleared at start.
extern char sztqmc[22], sztqbh[20];
extern int32_t bxcount, ksbxh, jsbxh;
extern char szbox[20], zb_coun[10];
extern int32_t ksxh, jsxh, r;
extern char sztqmc_d[22], sztqbh_d[20], szbox_d[20];
extern char cdName[22], cdID[20], cdBXH[20];
extern int32_t i_i;
extern char R[8], BOXH[20], BWH[5];
extern int32_t total;

#include "hw/hw.h"

int FIRMWARE_MAIN();
void fp();
uint8_t cb_zmenu();
void xztq();
int32_t readrecn();
void writerecn();
// Box walk and tag check.
void startcb(int32_t start);
void card_init(char* result);
void skdw(int32_t b, char* result);
void skdw_1(char* result);
// Meter list and reading entry.
void cbcl();
void disp1();
bool cb();
uint8_t cscal(const char* end, char* io, const char* digits);
void keyss(uint8_t row, uint8_t column, uint8_t max, char* text, uint8_t sign);
// Box lookup, unread query, statistics.
void cb_input(uint8_t mode);
void cxwc();
void cbtj();

void trim(char* text, unsigned max);
void getdate1(char* out);
void gettime1(char* out);
void dleay1();
