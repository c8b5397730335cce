// The terminal's services to the file store: its beeper, cache, application record and clock.
#include "store/terminal.h"
#include "term/key.h"
#include "term/target.h"
#include "term/tm.h"

void s_WaitBeepOff() { wait_beep_off(); }
void s_FlushCache() { cach_flushing(); }
uint8_t s_AppNumber() { return AppInfo.app_number; }
void s_Now(uint8_t (&bcd)[6]) { get_datetime(bcd); }
