/*
 * Builds table files as raw bytes and gives each test a board with a mounted store to put them in.
 * The store is formatted once per process and its flash image is copied into each new fixture,
 * which then mounts it and starts the database. Tables travel from TableFile::bytes through
 * put_file and open_table into slot 1, and the reading helpers fetch them back from there. The
 * database's current table and field are globals shared by all tests in the process, so the
 * fixture has to reset them.
 */
#include "db_fixture.h"
#include <gtest/gtest.h>
#include <cstring>
#include "sim/devices/rtc.h"
#include "store/filecore.h"

namespace dbtest {

namespace {

// Writes the low bytes first and drops those above the count: 300 in two bytes becomes 0x2C, 0x01.
// The string must already reach past the last byte written.
void put_le(std::string& s, size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + size_t(i)] = char(value >> (8 * i) & 0xFF);
}

void set_clock(sim::Persistent& p) {
  p.rtc_base_seconds = sim::Rtc::to_seconds({2009, 6, 15, 8, 0, 0});
  p.rtc_weekday_base = 1;
}

// The flash of a new store, made once by the store's own mount on blank flash.
const std::vector<uint8_t>& new_store() {
  static const std::vector<uint8_t> image = [] {
    test::BoardFixture blank;
    set_clock(blank.persistent);
    fs_init();
    return std::vector<uint8_t>(blank.flash->data(), blank.flash->data() + sim::FlashImage::kSize);
  }();
  return image;
}

}  // namespace

// Lengths and counts given explicitly go into the header unchecked, which is how damaged tables
// are made. For fields of 8 and 5 bytes the record length is 14 with the deletion flag, and the
// header is 32 + 2 * 32 + 1 = 97 bytes.
std::string TableFile::bytes() const {
  const bool b = version == 0x02;
  int length = 1;
  for (const FieldDef& f : fields) length += f.length;
  if (record_length >= 0) length = record_length;
  const size_t descriptor = b ? 16 : 32;
  const size_t fixed = b ? 8 : 32;
  const size_t descriptors_end = fixed + descriptor * fields.size() + (end_mark ? 1 : 0);
  const size_t header = b ? DBF_LAYOUT_B_HEADER : header_length >= 0 ? size_t(header_length) : descriptors_end;
  const uint32_t count = record_count >= 0 ? uint32_t(record_count) : uint32_t(records.size());
  // A header length set too small still leaves room for the descriptors, so the records then begin
  // later than the header says.
  std::string out(std::max(header, descriptors_end), '\0');
  out[0] = char(version);
  if (b) {
    put_le(out, 1, count, 2);
    out[3] = 9, out[4] = 6, out[5] = 15;
    put_le(out, 6, uint32_t(length), 2);
  } else {
    out[1] = char(109), out[2] = 6, out[3] = 15;
    put_le(out, 4, count, 4);
    put_le(out, 8, uint32_t(header), 2);
    put_le(out, 10, uint32_t(length), 2);
    out[29] = 0x7A;
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    char* d = &out[fixed + descriptor * i];
    // At most 11 bytes are copied because the type follows at byte 11; a shorter name is padded by
    // the zeros already there.
    std::memcpy(d, fields[i].name.data(), std::min<size_t>(fields[i].name.size(), 11));
    d[11] = fields[i].type;
    d[b ? 12 : 16] = char(fields[i].length);
    if (!b) d[17] = char(fields[i].decimals);
  }
  if (end_mark) out[fixed + descriptor * fields.size()] = 0x0D;
  for (const std::string& r : records) {
    // The leading blank is the deletion flag of a live record.
    std::string record = " " + r;
    record.resize(size_t(length), ' ');
    out += record;
  }
  if (end_of_file) out += char(DBF_END_OF_FILE);
  return out;
}

// The image must be in the flash before fs_init mounts it, and the store must be mounted before
// init_database.
DbFixture::DbFixture() {
  const std::vector<uint8_t>& image = new_store();
  sim::set_board(board.get());  // the cached store may have been made on another board just now
  std::memcpy(flash->data(), image.data(), image.size());
  set_clock(persistent);
  fs_init();
  init_database();
  dbf_now = nullptr;
  fieidx_now = 0;
}

void put_file(const std::string& name, const std::string& contents) {
  const int handle = fs_open(name.c_str(), 2);
  ASSERT_GE(handle, 0) << name;
  if (!contents.empty())
    ASSERT_EQ(fs_write(handle, contents.data(), int32_t(contents.size())), int32_t(contents.size())) << name;
  fs_close(handle);
}

void open_table(const std::string& name, const std::string& contents) {
  put_file(name, contents);
  ASSERT_EQ(libuse(name.c_str(), 1), DBF_OPENED) << name;
  libopen(1);
}

// Reads at most 65536 bytes and moves the handle's position; a failed read gives an empty string.
std::string file_bytes(const DbfTable& t) {
  std::string out(1 << 16, '\0');
  EXPECT_EQ(fs_seek(t.handle, 0, 0), 0);
  const int32_t n = fs_read(t.handle, out.data(), int32_t(out.size()));
  out.resize(size_t(std::max(n, 0)));
  return out;
}

// The offset comes from the table as opened: with a header of 97 and records of 14 bytes, record 2
// starts at 125. Past the end of the file the result is empty.
std::string record_bytes(const DbfTable& t, uint32_t i) {
  const std::string all = file_bytes(t);
  const size_t at = dbf_header_length(t) + size_t(i) * dbf_record_length(t);
  return at < all.size() ? all.substr(at, dbf_record_length(t)) : std::string();
}

// The result of libset is not looked at. A position out of range falls back to record 0, field 0,
// so that text comes back; in an empty table the zeroed buffer gives an empty string.
std::string read_text(uint32_t record, uint32_t field) {
  char text[DBF_FIELD_BYTES] = {};
  libset(record, field);
  libread(text);
  return text;
}

}  // namespace dbtest
