// The header reader on damaged input: whatever the bytes, it reads none beyond those it is given,
// and every table it accepts keeps all fields inside the record and the header inside the file.
#include <gtest/gtest.h>
#include <array>
#include <memory>
#include <random>
#include "db_fixture.h"

using namespace dbtest;

namespace {

void expect_sound(const DbfTable& t, size_t length, const std::string& what) {
  EXPECT_LE(dbf_header_length(t), DBF_HEADER_AREA) << what;
  EXPECT_LE(dbf_header_length(t), length) << what;
  const uint32_t descriptors = dbf_layout_b(t) ? 8u + 16u * t.field_count : 32u + 32u * t.field_count;
  EXPECT_GT(dbf_header_length(t), descriptors) << what;  // the end mark lies before the records
  for (uint16_t i = 0; i < t.field_count; ++i) {
    EXPECT_GE(t.fields[i].length, 1) << what;
    EXPECT_LE(t.fields[i].offset + t.fields[i].length, dbf_record_length(t)) << what;
  }
}

}  // namespace

TEST(Header, DamagedBytesAreNeverReadPastTheirEnd) {
  TableFile a;
  a.fields = {{"BXH", 'C', 8}, {"BS", 'N', 3}, {"FW", 'C', 40}, {"BQ", 'C', 1}};
  a.records = {"010001    4", "010002    3"};
  TableFile b = a;
  b.version = 0x02;
  std::mt19937 random(7);
  auto table = std::make_unique<DbfTable>();
  int accepted = 0;
  for (const std::string& good : {a.bytes(), b.bytes()}) {
    for (int round = 0; round < 4000; ++round) {
      std::string bytes = good;
      const int changes = 1 + int(random() % 4);
      for (int c = 0; c < changes; ++c) {
        // Mostly the fixed header and the descriptors, where the lengths and counts are.
        const size_t at = random() % std::min<size_t>(bytes.size(), random() % 4 ? 200 : bytes.size());
        bytes[at] = char(random() % 3 ? random() : std::array<uint8_t, 4>{0x00, 0x0D, 0xFF, 0x20}[random() % 4]);
      }
      if (random() % 3 == 0) bytes.resize(random() % bytes.size());
      // Exactly the file's bytes on the heap, so a read beyond them is caught by the sanitizers.
      std::vector<uint8_t> exact(bytes.begin(), bytes.end());
      const std::string what = "round " + std::to_string(round);
      if (dbf_parse_header(*table, exact.data(), uint32_t(exact.size()), true) == DBF_OPENED) {
        ++accepted;
        expect_sound(*table, exact.size(), what);
      }
    }
  }
  EXPECT_GT(accepted, 100);  // the damage left enough tables that open to check them
}
