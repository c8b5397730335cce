// The meter list of a box and the reading entry with its plausibility questions.
#include <cstdio>
#include <cstring>
#include "app/main.h"
#include "app/main_check.h"
#include "app/main_fields.h"
#include "app/main_save.h"
#include "app/main_tables.h"
#include "calc/datacal.h"
#include "term/key.h"
#include "term/lcd.h"
#include "term/termsvc.h"

namespace {

constexpr uint8_t kWidth = 8;  // width of the consumption results
// Width of the consumption before the multiplier: all that the consumption text holds, so that
// the difference of a roll-over with decimals ("15.41" after "23016" is -23000.59 on the way to
// 77000.41) is exact; its layout is read by the multiplication only.
constexpr uint8_t kRawWidth = 10;
constexpr int kEndDigits = 7;  // an end reading holds at most 7 characters

bool is_read(uint32_t meter) {
  char flag[2] = {};
  read_field(meter, dfk::CBBZ, flag);
  return flag[0] == '1';
}

// The multiplier and read-or-unread line of the meter screen.
void draw_read_state(uint32_t meter) {
  char multiplier[6] = {};
  read_field(meter, dfk::BL, multiplier);
  put_at(13, 1, "倍率:");
  put_at(13, 6, multiplier);
  put_at(13, 17, is_read(meter) ? "已抄" : "未抄");
}

// Leaving a box with unread meters takes a second key, on the unread warning.
bool may_leave() {
  int32_t unread = unread_meters({ksxh, jsxh - ksxh + 1});
  if (unread == 0) return true;
  cls();
  char line[48];
  std::snprintf(line, sizeof line, "本表箱共有%d表", int(jsxh - ksxh + 1));
  put_at(1, 1, line);
  std::snprintf(line, sizeof line, "还有 %d 表未抄", int(unread));
  put_at(3, 1, line);
  put_at(7, 1, "[清除]返回选择抄其他表箱，[确认]继续抄本表箱");
  uint8_t k = key(0);
  return k == KEY_CLEAR || k == KEY_F2;
}

// Asks a yes-or-no question about the reading, framed below the reading entry; true for yes.
bool confirm(const char* question) {
  clsn(17, 4);
  put_at(17, 1, question);
  put_at(19, 1, "(是---1,否---0)");
  frame(128, 159);
  for (;;) {
    uint8_t k = key(0);
    if (k == '1') return true;
    if (k == '0') return false;
  }
}

// The question a reading calls for, or nullptr when it is plausible as it stands.
const char* question_for(const char* start, const char* end, const char* consumption,
                         uint32_t meter) {
  char reference[8] = {};
  read_field(meter, dfk::CKDL, reference);
  switch (reading_question(start, end, consumption, reference)) {
    case ReadingQuestion::full_scale: return "电表是否已到满刻度?";
    case ReadingQuestion::not_moved: return "电表是否未走?";
    case ReadingQuestion::too_large: return "电表电量过大是否正确?";
    case ReadingQuestion::too_small: return "电表电量过小是否正确?";
    case ReadingQuestion::none: break;
  }
  return nullptr;
}

// A message in place of the reading entry's rows, until a key.
void entry_message(const char* text) {
  clsn(17, 4);
  put_at(17, 1, text);
  key(0);
}

// The cursor mark of a digit entry at its cell, the rest of the row blanked.
void draw_cursor_row(uint8_t row, uint8_t column) {
  moveto(row, column);
  putstr("_");
  for (int c = column + 1; c <= 20; ++c) putch(' ');
}

}  // namespace

// The meter list: the meter screen of one meter of the box at a time, and the reading entry of
// the meter shown.
void cbcl() {
  libopen(2);
  for (;;) {
    disp1();
    moveto(19, 1);
    switch (key(0)) {
      case KEY_UP:
        if (r == ksxh) message("已到开始");
        else if (r > ksxh) --r;
        break;
      case KEY_DOWN:
        if (r < jsxh) {
          ++r;
        } else {
          message("已到末尾");
          r = jsxh;
        }
        break;
      case '1': r = ksxh; break;
      case '2': r = jsxh; break;
      case KEY_CLEAR:
      case KEY_F2:
        if (may_leave()) return;
        break;
      case KEY_ENTER:
        if (!cb()) break;  // not saved: the meter stays on screen
        if (r < jsxh) {
          ++r;
        } else {
          message("已到本表箱末尾");
          r = jsxh;
        }
        break;
      default: break;
    }
  }
}

// The meter screen of the working meter r; rows 19 and 20 stay free for the reading entry.
void disp1() {
  uint32_t m = uint32_t(r);
  cls();
  put_at(1, 1, "台区:");
  putstr(sztqmc);
  char text[31] = {};
  read_field(m, dfk::BWH, text);
  put_at(3, 1, "表箱:");
  putstr(szbox);
  putstr("-");
  putstr(text);
  put_at(3, 14, "[");
  putstr(zb_coun);
  putstr("]");
  read_field(m, dfk::CH, text);
  trim(text, 31);
  if (text[0] != 0) {
    put_at(5, 1, "厂号:");
    putstr(text);
  }
  read_field(m, dfk::HH, text);
  put_at(7, 1, "户号:");
  putstr(text);
  read_field(m, dfk::HM, text);
  moveto(9, 1);
  putn(20, text);
  read_field(m, dfk::BH, text);
  put_at(11, 1, "表号");
  putn(17, text);
  draw_read_state(m);
  char reading[11] = {};
  read_field(m, dfk::QM, reading);
  put_at(15, 1, "起码:");
  putstr(reading);
  if (is_read(m)) {
    read_field(m, dfk::ZM, reading);
    put_at(17, 1, "止码:");
    put_at(17, 6, reading);
  }
}

// The reading entry of meter r, under its meter screen, until a reading is accepted; whether
// it was saved. A reading is accepted only as the meter table can store it: an end reading that
// is no number or that its field cannot hold as typed, or a consumption that was rounded or cut
// on the way or that its field cannot hold, starts the entry again.
bool cb() {
  uint32_t m = uint32_t(r);
  clsn(13, 2);
  draw_read_state(m);
  clsn(15, 2);
  char start[11] = {};
  read_field(m, dfk::QM, start);
  put_at(15, 1, "起码:");
  putstr(start);
  char end[11], consumption[11];
  for (;;) {
    clsn(17, 4);
    std::memset(end, 0, sizeof end);
    read_field(m, dfk::ZM, end);
    put_at(17, 1, "止码:");
    putstr(end);
    putstr("_");
    keyss(17, 6, 8, end, 0);
    end[kEndDigits] = 0;
    clsn(17, 4);
    put_at(17, 1, "止码:");
    putstr(end);
    if (!reading_is_number(end) || !libholds(dfk::ZM, end)) {
      entry_message("止码输入错误");
      continue;
    }
    std::memset(consumption, 0, sizeof consumption);
    read_field(m, dfk::QM, consumption);
    char digits[2] = {};
    read_field(m, dfk::WS, digits);
    uint8_t inexact = cscal(end, consumption, digits);
    char multiplier[6] = {};
    read_field(m, dfk::BL, multiplier);
    inexact |= strmul(multiplier, consumption, kWidth);
    if (inexact || !libholds(dfk::DL, consumption)) {
      entry_message("表量超出范围");
      continue;
    }
    const char* question = question_for(start, end, consumption, m);
    if (!question || confirm(question)) break;
  }
  clsn(17, 4);
  put_at(17, 1, "止码:");
  putstr(end);
  clsn(19, 2);
  put_at(19, 1, "表量:");
  putstr(consumption);
  const bool saved = save_reading(m, end, consumption);
  if (!saved) entry_message("保存失败,本表未抄");
  else key(0);
  return saved;
}

// The consumption before the multiplier, end minus io into io, with the roll-over of a register
// of the given digit count; non-zero when it was rounded or cut to the text's width.
uint8_t cscal(const char* end, char* io, const char* digits) {
  const uint8_t inexact = strsub(end, io, kRawWidth);
  if (io[0] != '-') return inexact;
  const char* range;
  switch (digits[0]) {
    case '6': range = "1000000"; break;
    case '5': range = "100000"; break;
    case '4': range = "10000"; break;
    case '3': range = "1000"; break;
    default: range = "0"; break;
  }
  return uint8_t(inexact | stradd(range, io, kRawWidth));
}

// The digit entry at cell (row, column): digits and '.' into text, [清除] as backspace.
void keyss(uint8_t row, uint8_t column, uint8_t max, char* text, uint8_t sign) {
  (void)sign;  // entries here never take a sign
  if (max == 0) return;
  uint8_t p = 1;
  for (bool first = true;; first = false) {
    uint8_t k = key(0);
    if ((k >= '0' && k <= '9') || k == '.') {
      text[p - 1] = char(k);
      moveto(row, uint8_t(column + p - 1));
      putch(k);
      if (column + p <= 20) draw_cursor_row(row, uint8_t(column + p));
      if (p < max) ++p;
    } else if (k == KEY_ENTER && first) {
      moveto(row, column);
      putstr(text);
      putch(' ');
      return;
    } else if (k == KEY_ENTER) {
      text[p - 1] = 0;
      moveto(row, uint8_t(column + p - 1));
      putch(' ');
      return;
    } else if (k == KEY_CLEAR) {
      text[p] = 0;
      p = p > 2 ? uint8_t(p - 1) : 1;
      draw_cursor_row(row, uint8_t(column + p - 1));
    } else {
      return;
    }
  }
}
