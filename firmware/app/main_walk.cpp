// The box walk: one box of the district at a time, and the start of its reading.
#include <cstdio>
#include "app/main.h"
#include "app/main_fields.h"
#include "app/main_save.h"
#include "app/main_tables.h"
#include "term/key.h"
#include "term/lcd.h"
#include "term/termsvc.h"

namespace {

// The meters of box b as the working meters ksxh to jsxh; whether they can be walked.
bool take_meters(int32_t b, Records& meters) {
  const bool held = box_meters(uint32_t(b), meters);
  ksxh = meters.first;
  jsxh = meters.last();
  return held;
}

struct BoxShown {
  bool tagged;    // the box carries a tag
  bool walkable;  // its meters can be walked
};

// Draws the box screen of box p.
BoxShown draw_box(int32_t p) {
  cls();
  put_at(1, 1, sztqmc);
  read_field(uint32_t(p), bxk::BXH, szbox);
  trim(szbox, 20);
  put_at(3, 1, "表箱号");
  putstr_x(szbox, 1);
  char position[24];
  std::snprintf(position, sizeof position, "%d/%d", int(p - ksbxh + 1), int(bxcount));
  put_at(3, 14, position);
  Records meters;
  const bool walkable = take_meters(p, meters);
  const bool complete = walkable && unread_meters(meters) == 0;
  libopen(1);
  if (complete) {
    moveto(1, 19);
    putstr_x("√", 1);
  }
  frame(0, 33);
  char flag[5] = {};
  read_field(uint32_t(p), bxk::BQ, flag);
  bool tagged = flag[0] == '1';
  put_at(6, 1, tagged ? "■" : "□");
  if (p + 1 < ksbxh + bxcount) {
    char next[20] = {}, location[41] = {};
    read_field(uint32_t(p + 1), bxk::BXH, next);
    put_at(6, 3, "下一表箱:");
    putstr(next);
    read_field(uint32_t(p + 1), bxk::FW, location);
    clsn(8, 5);
    put_at(8, 1, "方位:");
    putstr(location);
  } else {
    put_at(8, 1, "这是最后一个表箱:");
  }
  const char* const choose[] = {"请", "选", "择", ":"};
  const char* const options[] = {"[0   ]强制抄表", "[确认]扫描抄表", "[F2  ]扫描定位", "[清除]退    出"};
  for (int i = 0; i < 4; ++i) {
    put_at(uint8_t(13 + 2 * i), 1, choose[i]);
    put_at(uint8_t(13 + 2 * i), 4, options[i]);
  }
  frame(95, 159);
  for (int y = 95; y <= 159; ++y) setdot(16, uint8_t(y));
  return {tagged, walkable};
}

// Stamps box b with the date and time (and the forced-reading mark) and takes the reader
// through its meters. A box whose meters cannot be walked is not entered: it is said so with
// its number, and nothing is written.
void start_reading(int32_t b, bool forced) {
  Records meters;
  if (!take_meters(b, meters)) {
    char number[20] = {};
    read_field(uint32_t(b), bxk::BXH, number);
    notice("台区:", sztqmc, "表箱:", number, "本表箱数据错误");
    libopen(1);
    return;
  }
  char date[10], time[7];
  getdate1(date);
  gettime1(time);
  if (!stamp_box(uint32_t(b), date, time, forced)) {
    message("保存失败");
    libopen(1);
    return;
  }
  r = ksxh;
  cbcl();
  libopen(1);
}

// The district to read against the district and box the tag names: the head of the tag check's
// mismatch screen and of the locate scan's wrong-district screen.
void scanned_lines() {
  put_at(1, 1, "应抄台区:");
  putstr(sztqmc);
  put_at(3, 1, "    编号:");
  putstr(sztqbh);
  put_at(6, 1, "扫描台区:");
  putstr(sztqmc_d);
  put_at(8, 1, "    编号:");
  putstr(sztqbh_d);
  put_at(10, 1, "    表箱:");
  putstr(szbox_d);
}

// The tag check of box p before its reading, with the mismatch screen when the tag is not the
// box's.
void check_tag(int32_t p) {
  for (;;) {
    char result[2];
    skdw(p, result);
    moveto(11, 1);
    if (result[0] == '1') {
      putstr("读取正确");
      start_reading(p, false);
      return;
    }
    cls();
    scanned_lines();
    put_at(13, 1, "请选择");
    put_at(15, 5, "1.  强制抄表");
    put_at(17, 5, "4. [ESC]返回");
    put_at(19, 5, "[F2]重读标签");
    uint8_t k = key(0);
    if (k == KEY_F2) {
      cls();
      continue;
    }
    if (k == '1' || k == KEY_ENTER) start_reading(p, true);
    return;
  }
}

// The locate scan: the box the presented tag names, or the wrong-district screen or the
// unreadable-tag screen. Returns the box to show next.
int32_t locate(int32_t p) {
  for (;;) {
    char result[2];
    skdw_1(result);
    moveto(11, 1);
    if (result[0] == '1') {
      putstr("读取正确");
      start_reading(i_i, false);
      return i_i;
    }
    cls();
    if (result[0] == '2') {
      scanned_lines();
      put_at(13, 1, "台区不正确,请选择");
      put_at(17, 1, "[F2  ]重读标签");
      put_at(19, 1, "[清除]取消    ");
    } else {
      put_at(1, 1, "台区:");
      putstr(sztqmc_d);
      put_at(3, 1, "表箱:");
      putstr(szbox_d);
      put_at(6, 1, "读取不正确,请重读标签或按ESC取消");
      put_at(13, 1, "[F2  ]重读标签");
      put_at(15, 1, "[清除]取消    ");
    }
    if (key(0) != KEY_F2) {
      libopen(1);
      return p;
    }
    cls();
  }
}

bool outside(int32_t p) { return p < ksbxh || p >= ksbxh + bxcount; }

}  // namespace

// The box walk: the box screen of one box of the district at a time, from box record start
// (NONE_SELECTED: the district's first box).
void startcb(int32_t start) {
  if (ksbxh == NONE_SELECTED) {
    message("请先选择台区再抄表");
    return;
  }
  cls();
  libopen(1);
  int32_t p = start == NONE_SELECTED ? ksbxh : start;
  if (outside(p)) return;
  for (;;) {
    const BoxShown box = draw_box(p);
    uint8_t k = key(0);
    switch (k) {
      case '4':
      case KEY_CLEAR: return;
      case '1': p = ksbxh; break;
      case '2':
      case KEY_UP:
        if (k == '2') p = ksbxh + bxcount;
        if (p == ksbxh) message("已到第一个表箱");
        if (p > ksbxh) --p;
        break;
      case '3':
      case KEY_DOWN:
        if (p < jsbxh) {
          ++p;
        } else {
          message("已到最后一个表箱");
          p = jsbxh;
        }
        break;
      case '0': start_reading(p, false); break;
      case KEY_ENTER:
        // A box that cannot be entered is refused before its tag is looked for.
        if (box.tagged && box.walkable) check_tag(p);
        else start_reading(p, false);
        break;
      case KEY_F2: p = locate(p); break;
      default: break;
    }
    if (outside(p)) return;
  }
}
