// District selection and the district menu.
#include <cstdio>
#include <initializer_list>
#include "app/main.h"
#include "app/main_fields.h"
#include "app/main_tables.h"
#include "db/dbf.h"
#include "term/key.h"
#include "term/lcd.h"
#include "term/termsvc.h"

namespace {

constexpr int kListed = 8;

// The district list: the first eight of the n districts, to be chosen by their digit.
void draw_list(uint32_t n) {
  cls();
  moveto(1, 1);
  putstr("可选台区:");
  for (uint32_t i = 0; i < n && i < kListed; ++i) {
    char name[22] = {};
    char line[32];
    read_field(i, tqk::TQMC, name);
    std::snprintf(line, sizeof line, "%d:%s", int(i + 1), name);
    moveto(uint8_t(2 * i + 3), 1);
    putstr(line);
  }
  clsn(19, 2);
  moveto(19, 1);
  putstr("请选择，[清除]返回");
}

// Waits for a district choice on the district list, which says when a digit is out of range: its record index, or -1 when the reader leaves.
int32_t choose(uint32_t n) {
  int32_t k = -1;
  for (;;) {
    uint8_t c = key(0);
    if (c == KEY_CLEAR) return -1;
    if (c >= '1' && c <= '9') k = c - '1';
    if (k >= 0 && uint32_t(k) < n) return k;
    moveto(19, 1);
    putstr("超范围请重新选择  ");
  }
}

void show_labelled(uint8_t row, const char* label, uint32_t record, uint32_t field) {
  char value[41] = {};
  read_field(record, field, value);
  moveto(row, 1);
  putstr(label);
  putstr(value);
}

// The district summary of district record k, whose boxes are `boxes`, which fixes the selected
// district; then the district menu.
void summary(uint32_t k, const Records& boxes) {
  read_field(k, tqk::TQMC, sztqmc);
  trim(sztqmc, 22);
  cls();
  read_field(k, tqk::TQBH, sztqbh);
  trim(sztqbh, 20);
  moveto(1, 1);
  putstr(sztqmc);
  moveto(3, 1);
  putstr(sztqbh);
  char count[8] = {};
  read_field(k, tqk::BXSL, count);
  bxcount = boxes.count;
  moveto(7, 1);
  putstr("应抄表箱:");
  moveto(7, 10);
  putstr(count);
  moveto(7, 17);
  putstr("个");
  ksbxh = boxes.first;
  libopen(1);
  show_labelled(11, "起始表箱号:", uint32_t(ksbxh), bxk::BXH);
  show_labelled(13, "方位:", uint32_t(ksbxh), bxk::FW);
  jsbxh = boxes.last();
  show_labelled(17, "结束表箱号:", uint32_t(jsbxh), bxk::BXH);
  const int tagged = int(libcount(uint32_t(ksbxh), uint32_t(bxcount), bxk::BQ, '1'));
  char line[24];
  std::snprintf(line, sizeof line, "其中标签:%d", tagged);
  moveto(9, 1);
  putstr(line);
  moveto(9, 17);
  putstr("个");
  libopen(3);
  key(0);
  cb_zmenu();
}

// A district whose boxes cannot be walked is not selected: it is said so with its name and
// number, and the selection made before stays.
void refuse(uint32_t k) {
  char name[22] = {}, number[20] = {};
  read_field(k, tqk::TQMC, name);
  read_field(k, tqk::TQBH, number);
  notice("台区:", name, "编号:", number, "本台区数据错误");
}

}  // namespace

// District selection: the district list, then the summary and the district menu of the
// district chosen.
void xztq() {
  for (;;) {
    libopen(3);
    const uint32_t n = libsumr();
    draw_list(n);
    const int32_t k = choose(n);
    if (k < 0) return;
    Records boxes;
    if (district_boxes(uint32_t(k), boxes)) {
      summary(uint32_t(k), boxes);
      return;
    }
    refuse(uint32_t(k));
  }
}

// The district menu, until [4] or [清除], whose key it returns.
uint8_t cb_zmenu() {
  for (;;) {
    cls();
    moveto(3, 1);
    putstr(sztqmc);
    moveto(5, 1);
    putstr("==================");
    for (const char* line : {"  [1] 从头抄表", "  [2] 选择抄表", "  [3] 查询未抄", "  [4] 返    回"}) {
      putstr("\n");
      putstr(line);
    }
    for (bool redraw = false; !redraw;) {
      uint8_t k = key(0);
      switch (k) {
        case '1': startcb(NONE_SELECTED); redraw = true; break;
        case '2': cb_input(2); redraw = true; break;
        case '3': cxwc(); redraw = true; break;
        case '4':
        case KEY_CLEAR: return k;
        default: break;  // wait again without redrawing
      }
    }
  }
}
