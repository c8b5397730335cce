// Digit strings, packed BCD and the integer conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "calc/datacal.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One add or subtract case: p is the field that is overwritten with the result, q the second
// operand, n the width of p in characters, and carry the returned carry or borrow. expected is the
// whole text of p afterwards, including characters beyond n.
struct AscCase {
  const char* p;
  const char* q;
  std::uint16_t n;
  const char* expected;
  int carry;
};

TEST(DatAscadd, AlignsAndAdds) {
  // The leading digit run of p counts as its value: "12  " becomes 0012, and adding 9 gives
  // "0021". A non-digit ends q, so "1x" adds 1. With n = 3, "12345" contributes just its first
  // three digits: 000 + 123 = 123, and the fourth character of p stays '0', giving "1230".
  for (const AscCase& c : {AscCase{"12  ", "9", 4, "0021", 0}, AscCase{"9999", "1", 4, "0000", 1},
                           AscCase{"0000", "12345", 3, "1230", 0},
                           AscCase{"    ", "", 4, "0000", 0},
                           AscCase{"5", "5", 1, "0", 1},
                           AscCase{"0999", "1x", 4, "1000", 0}}) {
    // The operation writes into p, so it needs a writable copy of the literal.
    std::string p = c.p;
    EXPECT_EQ(dat_ascadd(p.data(), c.q, c.n), c.carry) << c.p << " + " << c.q;
    EXPECT_EQ(p, c.expected) << c.p << " + " << c.q;
  }
}

TEST(DatAscsub, AlignsAndSubtracts) {
  // A negative difference wraps to the ten's complement at width n and returns 1: "12  " is
  // aligned to 0012, and 0012 - 0013 leaves "9999" with a borrow.
  for (const AscCase& c : {AscCase{"0001", "0002", 4, "9999", 1}, AscCase{"1000", "1", 4, "0999", 0},
                           AscCase{"12  ", "13", 4, "9999", 1}, AscCase{"5", "5", 1, "0", 0}}) {
    std::string p = c.p;
    EXPECT_EQ(dat_ascsub(p.data(), c.q, c.n), c.carry) << c.p << " - " << c.q;
    EXPECT_EQ(p, c.expected) << c.p << " - " << c.q;
  }
}

TEST(DatAscPackRight, MovesTheLeadingRunToTheEnd) {
  struct Case { const char* p; std::uint16_t n; const char* expected; };
  // What follows the first non-digit is dropped, not moved along: "1x34" keeps the run "1" and
  // becomes "0001". With n = 3 the run already fills the width, so "12345" stays as it is, its
  // last two characters included.
  for (const Case& c : {Case{"12  ", 4, "0012"}, Case{"    ", 4, "0000"}, Case{"1234", 4, "1234"},
                        Case{"1x34", 4, "0001"}, Case{"12345", 3, "12345"}}) {
    std::string p = c.p;
    dat_asc_pack_right(p.data(), c.n);
    EXPECT_EQ(p, c.expected) << c.p;
  }
  struct LenCase { const char* p; std::uint16_t n; int len; };
  // The count stops at the first non-digit, at the terminator or at n, whichever comes first. A
  // leading blank therefore gives 0 even when digits follow.
  for (const LenCase& c : {LenCase{"12a", 5, 2}, LenCase{"12345", 3, 3}, LenCase{"", 4, 0},
                           LenCase{" 1", 2, 0}}) {
    EXPECT_EQ(dat_asclen(c.p, c.n), c.len) << c.p;
  }
}

TEST(DatAsctobcd, PacksHexDigitsAndBlanks) {
  struct Case { const char* in; Bytes expected; };
  // An odd number of characters leaves the high nibble of the first byte zero: "123" packs to 01
  // 23. A blank packs as a zero digit, so "1 2" reads as 102.
  for (const Case& c : {Case{"123", {0x01, 0x23}}, Case{"12AF", {0x12, 0xAF}},
                        Case{"12af", {0x12, 0xAF}}, Case{"1 2", {0x01, 0x02}},
                        Case{"9", {0x09}}}) {
    const auto n = static_cast<std::uint16_t>(std::strlen(c.in));
    // One extra 0xEE byte behind the result shows whether packing writes past the (n + 1) / 2
    // bytes it needs.
    Bytes out(c.expected.size() + 1, 0xEE);
    dat_asctobcd(out.data(), c.in, n);
    EXPECT_EQ(Bytes(out.begin(), out.end() - 1), c.expected) << c.in;
    EXPECT_EQ(out.back(), 0xEE) << c.in;
  }
}

// Source and destination may be the same buffer. With seven digits, byte i (from 1 on) comes from
// characters 2i - 1 and 2i, so packing must run from the front to leave unread digits intact.
TEST(DatAsctobcd, PacksInPlace) {
  char text[] = "1234567";
  auto* bytes = reinterpret_cast<std::uint8_t*>(text);
  dat_asctobcd(bytes, text, 7);
  EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0x01, 0x23, 0x45, 0x67}));
}

TEST(DatBcdtoasc, UnpacksTheLastNibbles) {
  struct Case { Bytes in; std::uint16_t n; const char* expected; };
  // n counts digits from the right end of the packed bytes: 12 34 with n = 3 skips the leading
  // nibble and gives "234".
  for (const Case& c : {Case{{0x12, 0x34}, 3, "234"}, Case{{0x1A, 0x2B}, 4, "1A2B"},
                        Case{{0x05}, 1, "5"}}) {
    std::string out(c.n, '#');
    dat_bcdtoasc(out.data(), c.in.data(), c.n);
    EXPECT_EQ(out, c.expected);
  }
  // Five digits grow out of three bytes in the same array, so unpacking has to run from the end.
  // Going from the front, writing '2' over 0x23 would lose the 3 before it was read.
  std::uint8_t in_place[5] = {0x01, 0x23, 0x45};
  dat_bcdtoasc(reinterpret_cast<char*>(in_place), in_place, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(in_place), 5), "12345");
}

// p and q must have the same number of bytes, as one length is passed for both.
struct BcdCase {
  Bytes p, q, expected;
  int carry;
};

TEST(DatBcdaddSub, WalkBytePairs) {
  // The carry passes from the last byte to the first: 34 + 78 = 112 stores 12, then 12 + 56 + 1 =
  // 69.
  for (const BcdCase& c : {BcdCase{{0x99, 0x99}, {0x00, 0x01}, {0x00, 0x00}, 1},
                           BcdCase{{0x12, 0x34}, {0x56, 0x78}, {0x69, 0x12}, 0}}) {
    Bytes p = c.p;
    EXPECT_EQ(dat_bcdadd(p.data(), c.q.data(), static_cast<std::uint16_t>(p.size())), c.carry);
    EXPECT_EQ(p, c.expected);
  }
  // A borrow out of the first byte is returned and the result wraps: 0250 - 0500 leaves 9750.
  for (const BcdCase& c : {BcdCase{{0x02, 0x50}, {0x05, 0x00}, {0x97, 0x50}, 1},
                           BcdCase{{0x69, 0x12}, {0x56, 0x78}, {0x12, 0x34}, 0},
                           BcdCase{{0x00}, {0x00}, {0x00}, 0}}) {
    Bytes p = c.p;
    EXPECT_EQ(dat_bcdsub(p.data(), c.q.data(), static_cast<std::uint16_t>(p.size())), c.carry);
    EXPECT_EQ(p, c.expected);
  }
}

TEST(DatBcdMul, KeepsTheLowBytesOfTheProduct) {
  struct Case { Bytes p, q, expected; };
  // The product is cut to the length of p: 9999 * 9999 = 99980001 keeps 0001, and 7 * 10000 keeps
  // 0000. An empty q counts as zero, and q may be longer than p.
  for (const Case& c : {Case{{0x00, 0x12, 0x34}, {0x05, 0x67}, {0x69, 0x96, 0x78}},
                        Case{{0x99, 0x99}, {0x99, 0x99}, {0x00, 0x01}},
                        Case{{0x00, 0x00, 0x00, 0x12}, {0x00, 0x00, 0x10}, {0x00, 0x00, 0x01, 0x20}},
                        Case{{0x12, 0x34}, {}, {0x00, 0x00}},
                        Case{{0x00, 0x07}, {0x01, 0x00, 0x00}, {0x00, 0x00}}}) {
    Bytes p = c.p;
    const Bytes q = c.q;
    dat_bcd_mul(p.data(), static_cast<std::uint16_t>(p.size()), q.data(),
                static_cast<std::uint16_t>(q.size()));
    EXPECT_EQ(p, c.expected);
    EXPECT_EQ(q, c.q);
  }
}

// 4321 * 3 = 12963 at the end of 3000 bytes; the length does not fit in eight bits, and the
// leading zeros must survive.
TEST(DatBcdMul, WorksInPlaceAtAnyLength) {
  Bytes p(3000, 0x00);
  p[2998] = 0x43;
  p[2999] = 0x21;
  const Bytes q = {0x03};
  dat_bcd_mul(p.data(), static_cast<std::uint16_t>(p.size()), q.data(), 1);
  Bytes expected(3000, 0x00);
  expected[2997] = 0x01;
  expected[2998] = 0x29;
  expected[2999] = 0x63;
  EXPECT_EQ(p, expected);
}

TEST(DatBcdDiv, QuotientRightAlignedRemainderInDivisor) {
  struct Case { Bytes p, q, quotient, remainder; };
  // 12345678 / 123 gives 100371 with remainder 45. A zero divisor fills both operands with 99; the
  // quotient alone does not reveal this, since 9999 / 1 also gives 99 99, but there the remainder
  // is 00.
  for (const Case& c : {
           Case{{0x00, 0x01, 0x00}, {0x07}, {0x00, 0x00, 0x14}, {0x02}},
           Case{{0x00, 0x01, 0x00}, {0x00}, {0x99, 0x99, 0x99}, {0x99}},
           Case{{0x00, 0x01, 0x00}, {0x00, 0x07}, {0x00, 0x00, 0x14}, {0x00, 0x02}},
           Case{{0x12, 0x34, 0x56, 0x78}, {0x01, 0x23}, {0x00, 0x10, 0x03, 0x71}, {0x00, 0x45}},
           Case{{0x99, 0x99}, {0x01}, {0x99, 0x99}, {0x00}},
           Case{{0x05}, {0x01, 0x00}, {0x00}, {0x00, 0x05}},
           Case{{0x00, 0x00}, {0x00, 0x00}, {0x99, 0x99}, {0x99, 0x99}}}) {
    // Both operands are copied because both are overwritten; the remainder is smaller than a
    // nonzero divisor, so it fits in q's bytes.
    Bytes p = c.p, q = c.q;
    dat_bcd_div(p.data(), static_cast<std::uint16_t>(p.size()), q.data(),
                static_cast<std::uint16_t>(q.size()));
    EXPECT_EQ(p, c.quotient);
    EXPECT_EQ(q, c.remainder);
  }
}

TEST(DatAscMulDiv, WorkOnDigitStringsInPlace) {
  struct Case { const char* p; std::uint16_t n; const char* q; std::uint16_t m;
                const char* p_after; const char* q_after; };
  // Division by zero fills both strings with '9'. Otherwise each result keeps its operand's width,
  // with leading zeros: 12345 / 12 gives "01028" and "009".
  for (const Case& c : {Case{"100", 3, "7", 1, "014", "2"}, Case{"100", 3, "0", 1, "999", "9"},
                        Case{"12345", 5, "012", 3, "01028", "009"},
                        Case{"7  ", 3, "2", 1, "003", "1"}}) {
    std::string p = c.p, q = c.q;
    dat_asc_div(p.data(), c.n, q.data(), c.m);
    EXPECT_EQ(p, c.p_after) << c.p << " / " << c.q;
    EXPECT_EQ(q, c.q_after) << c.p << " / " << c.q;
  }
  // Multiplication leaves q alone and keeps the last n digits: 123 * 45 = 5535 becomes "535".
  for (const Case& c : {Case{"99", 2, "99", 2, "01", "99"}, Case{"12  ", 4, "34", 2, "0408", "34"},
                        Case{"123", 3, "45", 2, "535", "45"}}) {
    std::string p = c.p, q = c.q;
    dat_asc_mul(p.data(), c.n, q.data(), c.m);
    EXPECT_EQ(p, c.p_after) << c.p << " * " << c.q;
    EXPECT_EQ(q, c.q_after) << c.p << " * " << c.q;
  }
}

TEST(DatLongBcd, ConvertsBothWays) {
  struct ToBcd { std::uint32_t v; Bytes expected; int over; };
  // The return value is what did not fit: 123456 in two bytes stores 3456 and returns 12. With no
  // bytes at all, the whole value comes back.
  for (const ToBcd& c : {ToBcd{123456, {0x34, 0x56}, 12}, ToBcd{123456, {0x12, 0x34, 0x56}, 0},
                         ToBcd{4294967295u, {0x42, 0x94, 0x96, 0x72, 0x95}, 0},
                         ToBcd{4294967295u, {0x94, 0x96, 0x72, 0x95}, 42},
                         ToBcd{7, {}, 7}, ToBcd{0, {0x00}, 0}}) {
    Bytes out(c.expected.size(), 0xEE);
    EXPECT_EQ(dat_longtobcd(out.data(), c.v, static_cast<std::uint8_t>(out.size())), c.over) << c.v;
    EXPECT_EQ(out, c.expected) << c.v;
  }
  struct ToLong { Bytes in; std::uint32_t expected; };
  // Nibbles are weighted without a check for decimal digits, so 1F counts as 1 * 10 + 15 = 25.
  // Values beyond 32 bits wrap modulo 2^32.
  for (const ToLong& c : {ToLong{{0x00, 0x00, 0x01, 0x23, 0x45}, 12345},
                          ToLong{{0x42, 0x94, 0x96, 0x72, 0x95}, 4294967295u},
                          ToLong{{0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, 1410065408u},  // 10^10 wrapped
                          ToLong{{0x1F}, 25}, ToLong{{}, 0}}) {
    EXPECT_EQ(dat_bcdtolong(c.in.data(), static_cast<std::uint8_t>(c.in.size())), c.expected);
  }
}

TEST(DatBytetobcd, SplitsTensAndUnits) {
  struct Case { std::uint8_t b, expected; };
  // From 100 on, the tens no longer fit a decimal nibble: 100 has ten tens and gives A0, while 255
  // has 25 tens (0x19), of which the low nibble 9 remains, giving 95.
  for (const Case& c : {Case{45, 0x45}, Case{100, 0xA0}, Case{255, 0x95}, Case{0, 0x00},
                        Case{99, 0x99}, Case{9, 0x09}}) {
    EXPECT_EQ(dat_bytetobcd(c.b), c.expected) << int(c.b);
  }
}

}  // namespace
