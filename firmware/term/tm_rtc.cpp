// Date and time of the real-time clock, as BCD registers, text and six BCD bytes.
#include <cstdio>
#include "hw/regs.h"
#include "term/tm.h"

namespace {

// RTCCON bit 0 opens the clock's registers for the duration of one access.
struct RtcAccess {
  RtcAccess() { hw::RTCCON |= 1; }
  ~RtcAccess() { hw::RTCCON &= uint8_t(~1u); }
};

// The low four bits of an ASCII digit are its value, so "37" becomes 0x37.
uint8_t pack(const char* two) { return uint8_t((two[0] & 0xF) << 4 | (two[1] & 0xF)); }
int from_bcd(uint8_t v) { return (v >> 4) * 10 + (v & 0xF); }

void read_clock(uint8_t* out) {
  out[0] = hw::BCDYEAR;
  out[1] = hw::BCDMON;
  out[2] = hw::BCDDATE;
  out[3] = hw::BCDHOUR;
  out[4] = hw::BCDMIN;
  out[5] = hw::BCDSEC;
}

}  // namespace

int gettime(char* buffer) {
  RtcAccess open;
  unsigned h = hw::BCDHOUR, m = hw::BCDMIN, s = hw::BCDSEC;
  // Printing BCD in hexadecimal yields its decimal digits, 0x59 as "59". The buffer needs 9 bytes
  // with the terminator; getdate needs 11.
  return std::sprintf(buffer, "%02X:%02X:%02X", h, m, s);
}

int getdate(char* buffer) {
  RtcAccess open;
  unsigned y = hw::BCDYEAR, m = hw::BCDMON, d = hw::BCDDATE;
  return std::sprintf(buffer, "20%02X.%02X.%02X", y, m, d);
}

uint8_t getweek() {
  RtcAccess open;
  return hw::BCDDAY;
}

void settime(const char* text) {
  RtcAccess open;
  hw::BCDHOUR = pack(text);
  hw::BCDMIN = pack(text + 3);
  hw::BCDSEC = pack(text + 6);
}

// Takes getdate's layout, 20YY.MM.DD, by position without checking the separators. The weekday is
// worked out from the date so that the two agree.
int setdate(const char* text) {
  uint8_t y = pack(text + 2), m = pack(text + 5), d = pack(text + 8);
  uint8_t w = get_week(y, m, d);
  RtcAccess open;
  hw::BCDYEAR = y;
  hw::BCDMON = m;
  hw::BCDDATE = d;
  hw::BCDDAY = w;
  return 0;
}

int setweek(uint8_t day) {
  RtcAccess open;
  hw::BCDDAY = day;
  return 0;
}

// Two equal readings in a row rule out a carry between registers, such as 10:59:59 being read as
// 10:00:00. After three unequal pairs the result is 1 and the buffer holds the last first reading.
int get_datetime(uint8_t* buffer) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    uint8_t again[6];
    read_clock(buffer);
    read_clock(again);
    bool same = true;
    for (int i = 0; i < 6; ++i) same = same && buffer[i] == again[i];
    if (same) return 0;
  }
  return 1;
}

uint8_t get_week(uint8_t year, uint8_t month, uint8_t day) {
  int y = from_bcd(year), m = from_bcd(month), d = from_bcd(day);
  // January and February count as months 13 and 14 of the year before. For 15 January 2024 the sum
  // is 23 + 5 + 36 + 15 - 36 = 43, and 43 mod 7 = 1, Monday; Sunday is returned as 7.
  if (m == 1 || m == 2) {
    y -= 1;
    m += 12;
  }
  int s = y + y / 4 + (26 * (m + 1)) / 10 + d - 36;
  int w = ((s % 7) + 7) % 7;
  return uint8_t(w == 0 ? 7 : w);
}
