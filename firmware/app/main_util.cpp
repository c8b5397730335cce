// Small helpers of the application and the working record kept in the parameter image.
#include <cstring>
#include "app/main.h"
#include "hw/hw.h"
#include "term/termsvc.h"
#include "term/tm.h"

int32_t readrecn() {
  std::memset(R, 0, sizeof R);
  std::memset(BOXH, 0, sizeof BOXH);
  std::memset(BWH, 0, sizeof BWH);
  EEROM_read(16, 8, R);
  EEROM_read(32, 20, BOXH);
  EEROM_read(64, 3, BWH);
  r = stoi(5, R);
  return r;
}

void writerecn() {
  std::memset(R, 0, sizeof R);
  itos(uint32_t(r), R);
  EEROM_write(16, 8, R);
  EEROM_write(32, 20, BOXH);
  EEROM_write(64, 3, BWH);
}

void trim(char* text, unsigned max) {
  unsigned end = 0;
  while (end <= max && text[end] != 0) ++end;
  if (end > max) return;  // no terminator within reach: leave the text alone
  while (end > 0 && text[end - 1] == ' ') text[--end] = 0;
}

void getdate1(char* out) {
  char date[11];
  getdate(date);  // 20YY.MM.DD
  const int picks[] = {2, 3, 5, 6, 8, 9};
  for (int i = 0; i < 6; ++i) out[i] = date[picks[i]];
  std::memset(out + 6, 0, 4);
}

void gettime1(char* out) {
  char time[9];
  gettime(time);  // HH:MM:SS
  const int picks[] = {0, 1, 3, 4, 6, 7};
  for (int i = 0; i < 6; ++i) out[i] = time[picks[i]];
  out[6] = 0;
}

void dleay1() { hw::spin(801); }
