// The table file's header: the two layouts, their descriptors, and the checks that keep every
// later read and write inside the file.
#include <cstring>
#include "db/dbf.h"

namespace {

constexpr uint8_t kEndOfDescriptors = 0x0D;
constexpr uint32_t kLayoutAFixed = 32, kLayoutBFixed = 8;
constexpr uint32_t kDescriptorA = 32, kDescriptorB = 16;

bool layout_a_version(uint8_t v, bool for_libuse) {
  switch (v) {
    case 0x03: case 0x83: case 0x8B: case 0x8E: case 0xF5: return true;
    case 0x30: return for_libuse;
    default: return false;
  }
}

bool accepted_type(char type, bool layout_b, bool for_libuse) {
  // strchr also finds the string's own terminator, so without the first test a zero type byte
  // would be accepted.
  if (type != '\0' && std::strchr("CDFGLMNP", type)) return true;
  return type == '0' && !layout_b && for_libuse;
}

void copy_header_image(DbfTable& t, const uint8_t* bytes, bool layout_b) {
  std::memset(t.header, 0, sizeof t.header);
  if (!layout_b) {
    std::memcpy(t.header, bytes, kLayoutAFixed);
    t.header[12] = t.header[13] = t.header[30] = t.header[31] = 0;
    return;
  }
  std::memcpy(t.header, bytes, kLayoutBFixed);  // version, count, date, record length
  // In a layout B file offset 8 already belongs to the first descriptor, so these two bytes come
  // from the constant, low byte first.
  t.header[8] = uint8_t(DBF_LAYOUT_B_HEADER);
  t.header[9] = uint8_t(DBF_LAYOUT_B_HEADER >> 8);
}

// The descriptors after the fixed header: fills the field list, or names the fault. `end` receives
// the offset just after the end mark.
uint8_t scan_descriptors(DbfTable& t, const uint8_t* bytes, uint32_t length, bool layout_b,
                         bool for_libuse, uint32_t& end) {
  const uint32_t step = layout_b ? kDescriptorB : kDescriptorA;
  const uint16_t most = for_libuse ? DBF_MAX_FIELDS : DBF_MAX_FIELDS_OPEN;
  // Byte 0 of a record is the deletion flag, so the first field starts at 1. Fields of 10 and 5
  // bytes get offsets 1 and 11, and leave 16 here.
  uint32_t offset = 1;
  for (uint32_t at = layout_b ? kLayoutBFixed : kLayoutAFixed;; at += step) {
    if (at >= length) return DBF_NO_END_MARK;
    const uint8_t* d = bytes + at;
    if (d[0] == kEndOfDescriptors) {
      end = at + 1;
      return DBF_OPENED;
    }
    // Tested after the end mark, so a table with exactly `most` fields is still accepted.
    if (t.field_count == most) return layout_b ? DBF_TOO_MANY_FIELDS_B : DBF_TOO_MANY_FIELDS_A;
    if (at + step > length) return DBF_NO_END_MARK;
    DbfField& f = t.fields[t.field_count];
    std::memcpy(f.name, d, sizeof f.name);
    f.type = char(d[11]);
    f.offset = offset;
    f.length = layout_b ? d[12] : d[16];
    f.decimals = layout_b ? 0 : d[17];
    f.work_area = layout_b ? 0 : d[20];
    f.index_field = layout_b ? 0 : d[31];
    if (!accepted_type(f.type, layout_b, for_libuse)) return DBF_BAD_TYPE;
    if (f.length == 0) return DBF_BAD_FIELD_LENGTH;
    offset += f.length;
    ++t.field_count;
  }
}

}  // namespace

uint64_t dbf_records_end(const DbfTable& t) {
  // The product needs 64 bits: 5,000,000 records of 1,000 bytes would wrap in 32 bits and could
  // slip under the size limit that open_into checks.
  return dbf_header_length(t) + uint64_t(dbf_record_count(t)) * dbf_record_length(t);
}

uint8_t dbf_parse_header(DbfTable& t, const uint8_t* bytes, uint32_t length, bool for_libuse) {
  t.field_count = 0;
  if (length == 0) return DBF_SHORT_HEADER;
  const bool layout_b = bytes[0] == 0x02;
  if (!layout_b && !layout_a_version(bytes[0], for_libuse)) return DBF_BAD_VERSION;
  if (length < (layout_b ? kLayoutBFixed : kLayoutAFixed)) return DBF_SHORT_HEADER;
  copy_header_image(t, bytes, layout_b);
  uint32_t end = 0;
  if (uint8_t fault = scan_descriptors(t, bytes, length, layout_b, for_libuse, end)) return fault;
  const uint16_t header_length = dbf_header_length(t);
  // A header length below `end` would put the first record on top of the descriptors. With two
  // fields in layout A the mark is at 96 and `end` is 97, so 96 is refused and 97 passes.
  if (header_length > DBF_HEADER_AREA || header_length < end) return DBF_BAD_HEADER_LENGTH;
  if (header_length > length) return DBF_SHORT_HEADER;
  // The fields, with the deletion flag before them, must lie within the record.
  const DbfField* last = t.field_count ? &t.fields[t.field_count - 1] : nullptr;
  // Offsets only grow, so the last field reaches furthest: offset 11 and length 5 need a record of
  // at least 16 bytes. Without fields the flag alone still needs 1.
  if ((last ? last->offset + last->length : 1) > dbf_record_length(t)) return DBF_BAD_FIELD_LENGTH;
  return DBF_OPENED;
}
