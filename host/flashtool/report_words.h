// The report's words in the terminal's language, Chinese, as its screens say them (台区, 表箱,
// 已抄, 未抄, 起码, 止码, 表量, 倍率), or in English. Every label of the text, the CSV and the
// pages comes from here, so that the three say the same in either language.
#pragma once
#include <optional>
#include <string>
#include "app/main_check.h"
#include "report_data.h"

namespace report {

struct Words {
  const char* lang;  // the page's language tag
  const char* title;
  const char* report_date;
  const char* image;
  const char* earliest;
  const char* latest;
  const char* none;  // no reading stamp at all
  const char* district;
  const char* district_name;
  const char* all_districts;
  const char* box;
  const char* boxes;
  const char* tagged;
  const char* ordinary;
  const char* with_unread;
  const char* forced;       // field 10 of the box table: forced after a tag mismatch
  const char* forced_note;  // what that mark does not record
  const char* dated;
  const char* meters;
  const char* read;
  const char* unread;
  const char* consumption;
  const char* start;
  const char* end;
  const char* multiplier;
  const char* reference;
  const char* account;
  const char* meter_number;
  const char* position;
  const char* name;
  const char* location;
  const char* tag;
  const char* yes;
  const char* no;
  const char* reading_started;  // a box's reading date and time
  const char* reading_date;
  const char* reading_time;
  const char* question;
  const char* meter_table;  // the whole meter table, whichever districts are reported
  const char* in_no_box;
  const char* read_list;
  const char* unread_list;
  const char* second_look;
  const char* per_district;   // the bars' title
  const char* against_reference;  // the histogram's title
  const char* accepted;
  const char* asked;
  const char* histogram_note;
  const char* index;  // the link back from a district's page
  const char* pages;  // the pages a long list goes on over
  const char* roll_over;
  const char* not_moved;
  const char* too_large;
  const char* too_small;
  const char* end_not_number;  // a stored end reading that is no decimal number
  const char* consumption_not_number;
};

const Words& chinese();
const Words& english();
// The words of a --lang value: "zh" or "en"; nothing for any other.
std::optional<const Words*> words_named(const std::string& lang);

// What a question asks, in words; empty for none.
const char* question_name(ReadingQuestion q, const Words& w);
// What a person should look at again in a read meter, in words: a stored end reading or
// consumption that is not a number, or the question the entry asks; empty for none.
const char* concern(const Meter& m, const Words& w);

}  // namespace report
