// What outlives a restart of the firmware: virtual time, the real-time clock, the retained RAM
// area. A power cut keeps time and the clock but loses the RAM area.
#pragma once
#include <cstdint>
#include "hw/memory_map.h"

namespace sim {

struct Persistent {
  uint64_t now_ns = 0;             // virtual time, never reset
  int64_t rtc_base_seconds = 0;    // RTC reading (seconds since 2000-01-01 00:00) at rtc_base_ns
  uint64_t rtc_base_ns = 0;
  uint8_t rtc_weekday_base = 1;    // day-of-week register at rtc_base_ns, 1 = Monday
  uint32_t boots = 0;
  uint8_t retained_ram[RAM_RETAINED_SIZE] = {};
};

}  // namespace sim
