// Start-up of the services, keys, delays and restart.
#include "hw/hw.h"
#include "store/config.h"
#include "store/filecore.h"
#include "term/key.h"
#include "term/lcd.h"
#include "term/pwr.h"
#include "term/target.h"
#include "term/termsvc.h"

void api_init() {
  cls();
  fs_init();
  uint8_t config[CONFIG_RECORD_SIZE];
  Config_inf_read(config);
  gray = config[2] & 7;
  lcd_gray();
  // The setting is in minutes and the countdown in seconds: 5 becomes 300. With 0xFF no countdown
  // is loaded.
  if (config[3] != 0xFF) set_bios_data(uint32_t(config[3]) * 60, 1);
  cls();  // removes whatever the file store drew
}

void exit() { reboot(); }

uint8_t key(uint8_t echo) {
  uint8_t k = getch();
  if (echo) {
    char text[2] = {char(k), 0};
    lcd_wr_hz16(text, 1);
  }
  return k;
}

uint8_t keygo() { return kbhit() ? getch() : 0; }

void Delayus(uint16_t us) { delayus(us); }

// Dividing first keeps the product within 32 bits; n = 100 gives 81 spins, and anything below 5
// gives one.
void delay(uint32_t n) { hw::spin(n / 5 * 4 + 1); }

// A zero count switches automatic power-off off, since Rtc_Tick skips a countdown that is already
// zero.
void CPU_close_enbale(uint8_t on) {
  uint8_t config[CONFIG_RECORD_SIZE];
  if (!on) {
    set_bios_data(0, 1);
    return;
  }
  Config_inf_read(config);
  set_bios_data(uint32_t(config[3]) * 60, 1);
}
