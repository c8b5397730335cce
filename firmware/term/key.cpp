// Keypad matrix scan, debounce and delivery into the one-key buffer.
#include "hw/memory_map.h"
#include "hw/regs.h"
#include "term/key.h"
#include "term/pwr.h"
#include "term/target.h"

uint8_t ls_key_scan_val;
uint32_t scan_num;
volatile uint8_t hit_val;
uint8_t num_k;

namespace {

constexpr uint32_t kColumns = 0x1F;         // PDATC bits 0 to 4
constexpr uint32_t kRows = 0xF0;            // PDATG bits 4 to 7
constexpr uint32_t kPowerKeyLine = 0x08;    // PDATG bit 3, low while pressed
constexpr uint32_t kBacklight = 0x200;      // PDATC bit 9
constexpr uint8_t kScanF2 = 112, kScanLight = 176, kScanPower = 182;

// The beeper serves the key click and the timed beeps; the scan ends only the click, so a
// timed beep sounds its whole time.
bool click_on;

// The scan runs inside the timer interrupt, so these read-modify-writes cannot be interrupted.
void drive_columns(uint32_t high) { hw::PDATC = (hw::PDATC & ~kColumns) | high; }

}  // namespace

uint8_t KeyScan() {
  drive_columns(0);
  uint32_t rows = hw::PDATG & kRows;
  if (rows == kRows) {
    drive_columns(kColumns);
    return (hw::PDATG & kPowerKeyLine) ? 0 : kScanPower;
  }
  for (uint32_t k = 0; k < 5; ++k) {
    drive_columns((2u << k) - 1);  // columns 0 to k high
    if ((hw::PDATG & kRows) == kRows) {
      drive_columns(kColumns);
      return uint8_t(rows + k);
    }
  }
  drive_columns(kColumns);
  return 0;
}

uint8_t key_changkey(uint8_t scan_code) {
  struct Map { uint8_t scan, key; };
  static constexpr Map kMap[] = {
      {112, KEY_F2},  {113, KEY_ENTER}, {114, '0'},      {115, '.'},       {116, '+'},
      {176, KEY_LIGHT}, {177, KEY_UP},  {178, '3'},      {179, '6'},       {180, '9'},
      {182, KEY_POWER}, {209, KEY_DOWN}, {210, '2'},     {211, '5'},       {212, '8'},
      {224, KEY_F1},  {225, KEY_CLEAR}, {226, '1'},      {227, '4'},       {228, '7'}};
  for (const Map& m : kMap)
    if (m.scan == scan_code) return m.key;
  return 0;
}

void sys_intr_scan() {
  uint8_t sc = KeyScan();
  if (sc == 0) {
    if (click_on && is_beep_on()) disable_beep();
    click_on = false;
    ls_key_scan_val = 0;
    scan_num = 0;
    num_k = 0;
    return;
  }
  scan_num = sc == ls_key_scan_val ? scan_num + 1 : 0;
  ls_key_scan_val = sc;
  if (sc == kScanF2 && scan_num > 200) reboot();
  if (sc == kScanPower && scan_num > 100) {
    if (!(bios_flag & 0x100)) stop_mode_ent(0);
  } else if (scan_num == 2 && sc == kScanLight) {
    hw::PDATC ^= kBacklight;
  }
  if (hit_val != 0 || scan_num != 1) return;
  enable_beep();  // the key click lasts until a scan sees no key
  click_on = true;
  num_k = key_changkey(sc);
  if (num_k != KEY_LIGHT && num_k != KEY_POWER) hit_val = num_k;
}

uint8_t kbhit() {
  uint8_t k = hit_val;
  hw::CLKCON |= 0x4;  // idle until the next interrupt
  return k;
}

void user_action() {
  // Taking a key restarts the automatic power-off delay.
  if (bios_data[0]) bios_cnt[0] = bios_data[0];
  if (bios_data[1]) bios_cnt[1] = bios_data[1];
}

uint8_t getch() {
  while (hit_val == 0) hw::CLKCON |= 0x4;
  hw::CLKCON &= ~0x4u;
  user_action();
  uint8_t k = hit_val;
  hit_val = 0;
  return k;
}

uint32_t kb_press_key(uint8_t* code) {
  *code = num_k;
  return scan_num * 10;
}

void set_idle_key() {
  hw::EXTINT = 0x22222222;
  hw::PCONG |= 0xFFC0;
  hw::modify_masked(hw::PDATC, kColumns, 0);
  hw::set_vector(hw::irq_slot(hw::Irq::Eint3), ExInt3Done);
  hw::set_vector(hw::irq_slot(hw::Irq::Eint4567), ExInt4567Done);
  hw::INTMSK &= ~(hw::kIrqGlobalMask | hw::irq_bit(hw::Irq::Eint3) |
                  hw::irq_bit(hw::Irq::Eint4567));
}

void pow_ctrl() {
  hw::set_vector(hw::irq_slot(hw::Irq::Eint3), ExInt3Done);
  hw::PCONG |= 0xFFC0;
  hw::INTMSK &= ~(hw::kIrqGlobalMask | hw::irq_bit(hw::Irq::Eint3));
}

IRQ_HANDLER void ExInt3Done() {
  hw::I_ISPC = hw::irq_bit(hw::Irq::Eint3);
  bios_flag = bios_flag | 0x10;
  hw::CLKCON &= ~0x7u;  // leave idle or stop
}

IRQ_HANDLER void ExInt4567Done() {
  hw::I_ISPC = hw::irq_bit(hw::Irq::Eint4567);
  uint32_t lines = hw::EXTINTPND;
  hw::EXTINTPND = 0xF;
  bios_flag = bios_flag | (lines & 0xF);
  hw::CLKCON &= ~0x7u;
}
