// The terminal's services to the file store: its beeper, cache, application record and clock.
#include "store/terminal.h"
#include "term/key.h"
#include "term/target.h"
#include "term/tm.h"

void store::wait_until_quiet() { wait_beep_off(); }
void store::flush_cache() { cach_flushing(); }
uint8_t store::app_number() { return AppInfo.app_number; }
void store::now(uint8_t (&bcd)[6]) { get_datetime(bcd); }
