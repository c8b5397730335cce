// Entry: splash, opening the tables, restoring the working record, and the main menu.
#include <cstring>
#include <initializer_list>
#include "app/main.h"
#include "db/dbf.h"
#include "term/key.h"
#include "term/lcd.h"
#include "term/termsvc.h"

char sztqmc[22], sztqbh[20];
int32_t bxcount, ksbxh, jsbxh;
char szbox[20], zb_coun[10];
int32_t ksxh, jsxh, r;
char sztqmc_d[22], sztqbh_d[20], szbox_d[20];
char cdName[22], cdID[20], cdBXH[20];
int32_t i_i;
char R[8], BOXH[20], BWH[5];
int32_t total;

namespace {

void clear_working_texts() {
  std::memset(zb_coun, 0, sizeof zb_coun);
  std::memset(sztqmc, 0, sizeof sztqmc);
  std::memset(sztqmc_d, 0, sizeof sztqmc_d);
  std::memset(szbox, 0, sizeof szbox);
  std::memset(szbox_d, 0, sizeof szbox_d);
  std::memset(cdName, 0, sizeof cdName);
  std::memset(cdID, 0, sizeof cdID);
  std::memset(sztqbh, 0, sizeof sztqbh);
  std::memset(sztqbh_d, 0, sizeof sztqbh_d);
  std::memset(cdBXH, 0, sizeof cdBXH);
}

// Opens a table into its slot; one that does not open is reported at the text cursor, after
// the splash, with a beep, until a key.
void open_table(const char* name, uint32_t slot, const char* error) {
  if ((libuse(name, slot) & 0xFF) == 0) return;
  putstr(error);
  bell(50);
  key(0);
}

// The about screen, until a key.
void about() {
  cls();
  putstr("\n   关于本系统");
  putstr("\n ==================");
  putstr("\n 刷卡抄表系统 V1.00");
  putstr("\n   Kelv科技");
  putstr("\n\n " BOXREADER_CONTACT_LINE1);
  putstr("\n " BOXREADER_CONTACT_LINE2);
  key(0);
}

// The main menu.
void draw_main_menu() {
  cls();
  for (const char* line : {"   Marn抄表子系统", " ==================", "  [1] 选择台区", "  [2] 抄表统计",
                           "  [3] 关    于", "  [4] 退    出", "  "}) {
    putstr("\n");
    putstr(line);
  }
}

// Runs the main menu until [4] or [清除], whose key it returns.
uint8_t main_menu() {
  for (;;) {
    draw_main_menu();
    for (bool redraw = false; !redraw;) {
      uint8_t k = key(0);
      switch (k) {
        case '1': xztq(); redraw = true; break;
        case '2': cbtj(); redraw = true; break;
        case '3': about(); redraw = true; break;
        case '4':
        case KEY_CLEAR: return k;
        default: break;  // wait again without redrawing
      }
    }
  }
}

}  // namespace

int FIRMWARE_MAIN() {
  clear_working_texts();
  cls();
  fp();
  open_table("bxk.dbf", 1, "打开bxk错误");
  open_table("tqk.dbf", 3, "打开tqk错误");
  open_table("dfk.dbf", 2, "打开dfk错误");
  key(0);
  readrecn();
  libopen(2);
  total = int32_t(libsumr()) - 1;
  if (r > total) {
    r = 0;
    writerecn();
  }
  ksbxh = jsbxh = ksxh = jsxh = bxcount = NONE_SELECTED;
  return main_menu();
}

// The splash screen: a double frame with three strokes in its lower right corner, the maker,
// the system's name and its date.
void fp() {
  for (int y = 0; y < 160; ++y)
    for (int x : {0, 1, 158, 159}) setdot(uint8_t(x), uint8_t(y));
  for (int y = 3; y < 160; ++y) setdot(156, uint8_t(y));
  for (int y = 7; y < 160; ++y) setdot(154, uint8_t(y));
  for (int x = 0; x < 160; ++x)
    for (int y : {0, 1, 3, 158, 159}) setdot(uint8_t(x), uint8_t(y));
  for (int x = 0; x <= 156; ++x) setdot(uint8_t(x), 5);
  for (int x = 0; x <= 154; ++x) setdot(uint8_t(x), 7);
  for (int i = 0; i <= 21; ++i) {
    int x = 154 - i;
    for (int y0 : {141, 145, 149})
      if (y0 + i <= 158) setdot(uint8_t(x), uint8_t(y0 + i));
  }
  moveto(4, 6);
  putstr(" Kelv科技 ");
  moveto(7, 5);
  putstr("刷卡抄表系统");
  moveto(14, 6);
  putstr(" 2009.06");
}
