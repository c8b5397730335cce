/*
 * Holds the report's labels as one constant table per language and picks phrases out of them.
 * words_named() turns a language option into a pointer to a table; question_name() and concern()
 * take a table as an argument, so their choice of phrase does not depend on the language. Both
 * tables live until the program ends, so the pointers handed out need no freeing.
 */
#include "report_words.h"

namespace report {

// The table is built on the first call and the same object is returned on each later one, so
// callers may keep its address.
const Words& chinese() {
  // The designated initializers must stand in the order Words declares its fields. A field left
  // out still compiles but becomes a null pointer, which breaks the code that appends it to a
  // string, so a new field needs an entry in both tables.
  static const Words w{
      .lang = "zh-CN",
      .title = "抄表报告",
      .report_date = "报告日期",
      .image = "映像",
      .earliest = "最早抄表",
      .latest = "最晚抄表",
      .none = "无",
      .district = "台区",
      .district_name = "台区名称",
      .all_districts = "全部台区",
      .box = "表箱",
      .boxes = "表箱总数",
      .tagged = "电子标签",
      .ordinary = "普通表箱",
      .with_unread = "有未抄表箱",
      .forced = "标签不符强制抄表",
      .forced_note = "标签不符后强制抄表的表箱记有标记；未检测到卡后强制抄表([0] 强制抄表)不留标记，不在此数内。",
      .dated = "有抄表时间",
      .meters = "电表",
      .read = "已抄",
      .unread = "未抄",
      .consumption = "表量",
      .start = "起码",
      .end = "止码",
      .multiplier = "倍率",
      .reference = "参考表量",
      .account = "户号",
      .meter_number = "表号",
      .position = "表位号",
      .name = "户名",
      .location = "方位",
      .tag = "标签",
      .yes = "是",
      .no = "否",
      .reading_started = "抄表时间",
      .reading_date = "抄表日期",
      .reading_time = "抄表时刻",
      .question = "提问",
      .meter_table = "电表库",
      .in_no_box = "不在任何台区的表箱中",
      .read_list = "已抄电表(按抄表顺序)",
      .unread_list = "未抄电表(按抄表顺序)",
      .second_look = "需复核的读数",
      .per_district = "各台区已抄与未抄",
      .against_reference = "表量与参考表量之比",
      .accepted = "直接接受",
      .asked = "终端会提问: 低于参考表量一半或高于两倍",
      .histogram_note = "已抄电表的表量/参考表量，按区间下限分组；无参考表量的已抄电表:",
      .index = "返回总览",
      .pages = "分页",
      .roll_over = "已到满刻度",
      .not_moved = "未走",
      .too_large = "电量过大",
      .too_small = "电量过小",
      .end_not_number = "止码不是数",
      .consumption_not_number = "表量不是数",
  };
  return w;
}

const Words& english() {
  // The menu text quoted in forced_note stays Chinese, as the terminal shows it. Here too_large
  // and too_small spell out the half and twice limits that asked also names; in the Chinese table
  // only asked does, so a change of limits touches different entries in each.
  static const Words w{
      .lang = "en",
      .title = "Reading report",
      .report_date = "report date",
      .image = "image",
      .earliest = "earliest reading",
      .latest = "latest reading",
      .none = "none",
      .district = "district",
      .district_name = "district name",
      .all_districts = "all districts",
      .box = "box",
      .boxes = "boxes",
      .tagged = "tagged",
      .ordinary = "ordinary",
      .with_unread = "with unread meters",
      .forced = "forced after tag mismatch",
      .forced_note = "A box read by force after a tag mismatch carries the mark; one read by force after no tag was found ([0] 强制抄表) carries none and is not counted here.",
      .dated = "with reading date and time",
      .meters = "meters",
      .read = "read",
      .unread = "unread",
      .consumption = "consumption",
      .start = "start",
      .end = "end",
      .multiplier = "multiplier",
      .reference = "reference",
      .account = "account",
      .meter_number = "meter number",
      .position = "position",
      .name = "name",
      .location = "location",
      .tag = "tag",
      .yes = "yes",
      .no = "no",
      .reading_started = "reading started",
      .reading_date = "reading date",
      .reading_time = "reading time",
      .question = "question",
      .meter_table = "meter table",
      .in_no_box = "in no district's boxes",
      .read_list = "Read meters in walk order",
      .unread_list = "Unread meters in walk order",
      .second_look = "Readings worth a second look",
      .per_district = "Read and unread meters per district",
      .against_reference = "Consumption against reference",
      .accepted = "accepted at once",
      .asked = "under half or over twice the reference: the terminal asks",
      .histogram_note = "consumption / reference of the read meters, bins by their lower bound; read meters without a reference:",
      .index = "back to the overview",
      .pages = "pages",
      .roll_over = "roll-over",
      .not_moved = "not moved",
      .too_large = "over twice the reference",
      .too_small = "under half the reference",
      .end_not_number = "end reading not a number",
      .consumption_not_number = "consumption not a number",
  };
  return w;
}
// The match is exact: "zh" is accepted, but "zh-CN", the page tag in the Chinese table, is not. A
// pointer inside the result is never null, so callers need to test only the optional.
std::optional<const Words*> words_named(const std::string& lang) {
  if (lang == "zh") return &chinese();
  if (lang == "en") return &english();
  return std::nullopt;
}

const char* question_name(ReadingQuestion q, const Words& w) {
  // There is no default case, so a compiler can warn when a new question has no phrase here. None,
  // and any value outside the enumeration, falls through to the empty string.
  switch (q) {
    case ReadingQuestion::full_scale: return w.roll_over;
    case ReadingQuestion::not_moved: return w.not_moved;
    case ReadingQuestion::too_large: return w.too_large;
    case ReadingQuestion::too_small: return w.too_small;
    case ReadingQuestion::none: break;
  }
  return "";
}

// Gives one phrase at most, the first that applies. A read meter whose end and consumption are
// both not numbers is reported for its end reading alone, and its question is looked at only when
// both are numbers.
const char* concern(const Meter& m, const Words& w) {
  if (!m.read) return "";
  if (!dbf_file::is_number(m.end)) return w.end_not_number;
  if (!dbf_file::is_number(m.consumption)) return w.consumption_not_number;
  return question_name(m.question, w);
}

}  // namespace report
