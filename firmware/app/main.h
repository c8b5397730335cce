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
void trim(char* text, unsigned max);
void getdate1(char* out);
void gettime1(char* out);
void dleay1();
