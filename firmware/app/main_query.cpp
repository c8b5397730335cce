// Box lookup by typed number, the unread query of a district, and the statistics of all meters.
#include <cstdio>
#include <cstring>
#include "app/main.h"
#include "app/main_box_number.h"
#include "app/main_fields.h"
#include "app/main_tables.h"
#include "term/key.h"
#include "term/lcd.h"
#include "term/termsvc.h"

namespace {

void put_count(uint8_t row, const char* label, int32_t count, const char* unit) {
  char line[40];
  std::snprintf(line, sizeof line, "%s%d%s", label, int(count), unit);
  put_at(row, 1, line);
}

}  // namespace

// The box lookup: the box number entry, then the box walk from the box found, or the
// not-found screen.
void cb_input(uint8_t mode) {
  (void)mode;  // the district menu always asks for a typed box number
  cls();
  put_at(7, 1, "请输入表箱号");
  put_at(9, 1, "_");
  keyss(9, 1, 10, szbox_d, 0);
  const TypedBox typed = typed_box_number(szbox_d);
  cls();
  libopen(1);
  const uint32_t first = uint32_t(ksbxh), end = uint32_t(ksbxh + bxcount);
  const uint32_t boxes = end > first ? end - first : 0;
  const uint32_t b = libfind(first, boxes, bxk::BXH, cdBXH, typed_box, &typed, may_be_typed_box);
  // The ids of the box found, or of the last box: what reading every box's ids in turn leaves.
  if (boxes > 0) read_box_ids(b < end ? b : end - 1);
  if (b < end) {
    startcb(int32_t(b));
    return;
  }
  cls();
  put_at(1, 1, "台区:");
  putstr(sztqmc);
  put_at(3, 1, "表箱:");
  putstr(szbox_d);
  put_at(9, 1, "未找到");
  key(0);
}

// The unread query: the district's boxes with unread meters and those whose meters cannot be
// walked, page by page, then the district's reading statistics.
void cxwc() {
  cls();
  put_at(1, 1, sztqmc);
  putstr("未抄表箱");
  int32_t tagged = 0, ordinary = 0, boxes_unread = 0, meters_unread = 0, broken = 0;
  uint8_t line = 3;
  // One line of the list; a full page waits for a key.
  auto list = [&line](const char* what) {
    put_at(line, 1, cdBXH);
    put_at(line, 10, what);
    line = uint8_t(line + 2);
    if (line > 19) {
      key(0);
      cls();
      line = 1;
    }
  };
  for (uint32_t b = uint32_t(ksbxh); b < uint32_t(ksbxh + bxcount); ++b) {
    libopen(1);
    read_field(b, bxk::BXH, cdBXH);
    char flag[3] = {};
    read_field(b, bxk::BQ, flag);
    if (flag[0] == '1') ++tagged;
    else ++ordinary;
    Records meters;
    if (!box_meters(b, meters)) {
      ++broken;
      list("数据错误");
      continue;
    }
    int32_t u = unread_meters(meters);
    meters_unread += u;
    if (u > 0) {
      // The words and the count, without a printf on every line of the list. Both arrays
      // word-aligned and the tail left unset: the copy is then a few inline loads and stores
      // instead of a memcpy and a memset.
      alignas(4) static constexpr char kUnread[] = "未抄表";
      alignas(4) char count[sizeof kUnread + 11];  // room for any count
      std::memcpy(count, kUnread, sizeof kUnread - 1);
      itos(uint32_t(u), count + sizeof kUnread - 1);
      ++boxes_unread;
      list(count);
    }
  }
  if (line > 1) {
    key(0);
    cls();
  }
  if (boxes_unread == 0 && broken == 0) {
    put_at(1, 1, "恭喜!您已经全部抄完了");
  } else {
    put_at(1, 1, sztqmc);
    putstr("抄表统计");
    put_count(3, "有未抄表箱", boxes_unread, "个");
    put_count(5, "未抄电表  ", meters_unread, "具");
    if (broken > 0) put_count(7, "数据错误表箱", broken, "个");
  }
  put_count(9, "表箱总数", bxcount, "个");
  put_count(11, "电子标签", tagged, "个");
  put_count(13, "普通表箱", ordinary, "个");
  put_at(19, 1, "任意键返回");
  key(0);
}

// The reading statistics of all districts: the read and unread meters of the whole meter
// table, after a please-wait screen.
void cbtj() {
  cls();
  put_at(2, 1, "统计全部台区抄表统计");
  put_at(5, 7, "稍等");
  libopen(2);
  uint32_t n = libsumr(), read = libcount(0, n, dfk::CBBZ, '1');
  cls();
  put_at(2, 1, "全部台区抄表统计");
  put_at(4, 1, "总数:         表");
  put_at(6, 1, "已抄:         表");
  put_at(8, 1, "未抄:         表");
  put_at(15, 1, "按任意键返回....");
  char number[12];
  itos(n, number);
  put_at(4, 7, number);
  itos(read, number);
  put_at(6, 7, number);
  itos(n - read, number);
  put_at(8, 7, number);
  key(0);
  libopen(1);
}
