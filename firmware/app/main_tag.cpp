// Tag activation and the comparison of a tag with the box records.
#include <cstring>
#include "app/main.h"
#include "app/main_fields.h"
#include "card/cardcmd_checked.h"
#include "card/tag_key.h"
#include "term/key.h"
#include "term/lcd.h"
#include "term/termsvc.h"

namespace {

constexpr int kSearchPasses = 20;
constexpr int kReadAttempts = 5;

// A failure of the tag activation and its status byte, on rows 3 and 4.
void status_line(const char* text, uint8_t status) {
  clsn(3, 2);
  moveto(3, 2);
  putstr(text);
  putchhex(status);
}

void pause(int passes) {
  for (int i = 0; i < passes; ++i) dleay1();
}

// Looks for a tag in up to 21 passes of two requests; the last status or 0 when one answered.
uint8_t find_tag() {
  uint8_t type[2];
  for (int a = 0;; ++a) {
    uint8_t status = checked::mif_request(0, type);
    if (status != 0) status = checked::mif_request(0, type);
    if (status == 0) return 0;
    status_line("未检测到卡 ", status);
    if (a >= kSearchPasses) return status;
    status_line("未检测到卡!", status);
    moveto(5, 1);
    my_printf("%d", a);
    pause(5001);
  }
}

// Reads blocks 4 to 6 into the tag texts; false when they could not be read.
bool read_blocks() {
  uint8_t name[16], number[16], box[16];
  for (int a = 0;; ++a) {
    if (checked::mif_read(4, name) == 0 && checked::mif_read(5, number) == 0 &&
        checked::mif_read(6, box) == 0)
      break;
    if (a == kReadAttempts) return false;
    moveto(3, 1);
    my_printf("读IC卡错误!%d", a);
    pause(1001);
  }
  std::memcpy(sztqmc_d, name, 16);
  sztqmc_d[16] = 0;
  std::memcpy(sztqbh_d, number, 16);
  sztqbh_d[16] = 0;
  std::memcpy(szbox_d, box, 8);
  szbox_d[8] = 0;
  trim(sztqbh_d, 20);
  trim(szbox_d, 20);
  trim(sztqmc_d, 20);
  return true;
}

// The tag's texts, or false with the result left as the activation set it.
bool scan(char* result) {
  cls();
  card_init(result);
  if (result[0] == '0') return false;
  bell(10);
  return read_blocks();
}

// District numbers agree in their first 16 characters, the terminator counting as one.
bool same_district() { return std::strncmp(cdID, sztqbh_d, 16) == 0; }

}  // namespace

// The tag activation: the reader on, a tag found, selected and its sector 1 authenticated
// ("9"), or its failure shown on rows 3 and 4 ("0").
void card_init(char* result) {
  result[0] = '0';
  result[1] = 0;
  uint8_t status = mif_open();
  if (status != 0) {
    clsn(3, 2);
    put_at(3, 2, "初始化错误");
    delay(2000000);
    mif_close();
    key(0);
    return;
  }
  if (find_tag() != 0) return;
  uint8_t serial[17] = {};
  status = checked::mif_anticoll(0, serial);
  if (status != 0) {
    status_line("没有读到序列号", status);
    return;
  }
  status = mif_select(serial);
  if (status != 0) {
    status_line("选择IC卡错误!", status);
    key(0);
    return;
  }
  if (mif_load_key(tag_key_b) != 0) {
    clsn(3, 2);
    put_at(3, 2, "装载密码错误!");
    key(0);
    return;
  }
  if (mif_authentication(1, 1, serial) != 0) {
    clsn(3, 2);
    put_at(3, 2, "IC卡验证密码错误!");
    key(0);
    return;
  }
  result[0] = '9';
}

// Whether the presented tag names box record b ("1").
void skdw(int32_t b, char* result) {
  result[0] = '0';
  result[1] = 0;
  if (!scan(result)) return;
  read_box_ids(uint32_t(b));
  bool match = same_district() && std::strncmp(cdBXH, szbox_d, 8) == 0;
  result[0] = match ? '1' : '0';
}

// The box of the district the presented tag names: "1" with it in i_i and szbox, "2" when the
// tag is of another district or the district has no boxes.
void skdw_1(char* result) {
  result[0] = '0';
  result[1] = 0;
  if (!scan(result)) return;
  int32_t t = stoi(6, szbox_d);
  libopen(1);
  bool compared = false, district_differs = false;
  for (uint32_t b = uint32_t(ksbxh); b < uint32_t(ksbxh + bxcount); ++b) {
    read_box_ids(b);
    compared = true;
    district_differs = !same_district();
    if (stoi(6, cdBXH) == t && !district_differs) {
      i_i = int32_t(b);
      std::memcpy(szbox, szbox_d, sizeof szbox);
      result[0] = '1';
      return;
    }
  }
  result[0] = district_differs || !compared ? '2' : '0';
}
