#include "tag_command.h"
#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include "box_tag.h"
#include "app/main_tables.h"
#include "card/tag_key.h"
#include "db/dbf.h"
#include "image_store.h"
#include "summary.h"
#include "usage_error.h"

namespace {

constexpr uint32_t kBoxSlot = 1;

// A box field's text as the terminal reads it (trimmed; a blank field reads as empty here).
std::string box_field(uint32_t record, uint32_t field) {
  char text[DBF_FIELD_BYTES] = {};
  libset(record, field);
  libread(text);
  std::string s(text);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The longest head of a GB2312 text that fits n bytes without cutting a character in two.
std::string fit(const std::string& gb, size_t n) {
  size_t end = 0;
  while (end < gb.size()) {
    size_t width = uint8_t(gb[end]) >= 0xA1 ? 2 : 1;
    if (end + width > n) break;
    end += width;
  }
  return gb.substr(0, end);
}

uint32_t parse_record(const std::string& text) {
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || value == 0)
    throw std::runtime_error("BOXRECORD is a record number from 1, not '" + text + "'");
  return value;
}

}  // namespace

int tag_dump(const std::vector<std::string>& args) {
  if (args.size() != 3) throw UsageError();
  uint32_t number = parse_record(args[1]);
  ImageStore store(args[0]);
  store.require_sound(false);  // a tag made from a damaged table would name the wrong box
  if (uint8_t result = libuse("bxk.dbf", kBoxSlot); result != 0)
    throw std::runtime_error(args[0] + ": the box table bxk.dbf cannot be opened (" +
                             std::to_string(result) + ")");
  libopen(kBoxSlot);
  if (number > libsumr())
    throw std::runtime_error("the box table has " + std::to_string(libsumr()) + " records, not " +
                             std::to_string(number));
  uint32_t record = number - 1;
  sim::BoxTag tag;
  // A serial number of the terminal's own series, told apart by the record.
  tag.uid = {0x4B, 0x52, uint8_t(number >> 8), uint8_t(number)};
  std::memcpy(tag.key_b.data(), tag_key_b, tag.key_b.size());
  std::string name = box_field(record, bxk::TQMC);
  tag.district_name = fit(name, 16);
  if (tag.district_name.size() < name.size())
    std::fprintf(stderr, "flashtool: the district name is cut to 16 bytes on the tag (the terminal "
                         "compares only the numbers)\n");
  tag.district_number = box_field(record, bxk::TQBH);
  tag.box_number = box_field(record, bxk::BXH);
  try {
    sim::box_tag_dump(tag).save(args[2]);
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error("box record " + args[1] + ": " + e.what());
  }
  print_summary(stdout, "wrote " + args[2] + ": the tag of box " + tag.box_number + " of district " + tag.district_number);
  return 0;
}
