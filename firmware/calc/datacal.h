#pragma once
// Decimal arithmetic on text, so that readings and consumptions never pass through
// binary fractions: fixed-width decimal fields, digit strings and packed BCD.

#include <concepts>
#include <cstddef>
#include <cstdint>

// A decimal operand to read. Given an array, reading also stops at its end; given a
// pointer, the text must end the number (NUL, blank or any other non-digit) in time.
struct DecimalText {
  template <std::size_t N>
  constexpr DecimalText(const char (&s)[N]) : text(s), size(N) {}
  template <class P>
    requires std::same_as<P, const char*> || std::same_as<P, char*>
  constexpr DecimalText(P s) : text(s), size(SIZE_MAX) {}
  // A text of which only the first n characters may be read.
  constexpr DecimalText(const char* s, std::size_t n) : text(s), size(n) {}

  const char* text;
  std::size_t size;
};

// A field to write (and, for the operations, first read as the second operand). Given
// an array, nothing is written beyond it: a width that does not fit is narrowed to it.
// Given a pointer, it must hold width + 1 bytes (64 for f4s5r).
struct DecimalField {
  template <std::size_t N>
  constexpr DecimalField(char (&s)[N]) : text(s), size(N) {}
  template <class P>
    requires std::same_as<P, char*>
  constexpr DecimalField(P s) : text(s), size(SIZE_MAX) {}

  // The width the field really has room for, besides its terminator.
  constexpr std::uint8_t fit(std::uint8_t width) const {
    return size > width ? width : static_cast<std::uint8_t>(size - 1);
  }

  char* text;
  std::size_t size;
};

// Work value: ASCII digits with the decimal point before index dat_work_point for
// addition, subtraction and the dividend of a division.
constexpr std::size_t dat_work_digits = 512;
constexpr std::uint16_t dat_work_point = 256;
using DecimalWork = char[dat_work_digits];

// b := a op b, laid out in width characters plus a NUL. Result 0 when exact, 1 when
// rounded half away from zero or cut. Both operands are read up to max(width, 13)
// characters. Division keeps 256 - (fraction digits of b) decimals before the layout;
// a zero divisor gives a field of "0" (after a minus when the signs differ) and 1.
std::uint8_t stradd(DecimalText a, DecimalField b, std::uint8_t width);
std::uint8_t strsub(DecimalText a, DecimalField b, std::uint8_t width);
std::uint8_t strmul(DecimalText a, DecimalField b, std::uint8_t width);
std::uint8_t strdiv(DecimalText a, DecimalField b, std::uint8_t width);

// Parses an optional sign, digits and at most one point. sign: 0 for "-", else 1;
// start: first integer digit after the sign and leading zeros; point: index of the
// point, or of the end without one; end: just after the last digit read.
void get_strnum(DecimalText text, std::uint8_t width, std::uint8_t& sign,
                std::uint16_t& start, std::uint16_t& point, std::uint16_t& end);

// Lays out digits with the point before index point (sign 0 = negative) in width
// characters plus a NUL; 0 when exact, 1 when rounded half away from zero or cut.
std::uint8_t out_strnum(DecimalField field, std::uint8_t width, std::uint8_t sign,
                        const DecimalWork& digits, std::uint16_t point);

// value with six decimals, as the standard formatted output's "%f" prints it, cut to fit
// size - 1 characters and a NUL (size at least 1); returns the characters written.
std::size_t dat_fixed_text(double value, char* out, std::size_t size);

// Rounds value half away from zero to decimals (at most 6) as text; returns its value.
double f4s5r(double value, std::uint8_t decimals, DecimalField text);

// Leading "0" characters of text, leaving at least one of length characters to show.
std::uint16_t dat_skip_disp(const char* text, std::uint16_t length);

// Digit strings of n ASCII digits, most significant first. The routines that align
// first move the run of digits that starts p to the end of its n positions.
std::uint8_t dat_ascadd(char* p, const char* q, std::uint16_t n);  // p += q, carry
std::uint8_t dat_ascsub(char* p, const char* q, std::uint16_t n);  // p -= q, borrow
void dat_asc_pack_right(char* p, std::uint16_t n);
std::uint16_t dat_asclen(const char* p, std::uint16_t n);

// Packed BCD, two digits a byte, most significant first. An odd digit count packs with
// a zero nibble in front; out may be the same memory as in.
void dat_asctobcd(std::uint8_t* out, const char* in, std::uint16_t n);
void dat_bcdtoasc(char* out, const std::uint8_t* in, std::uint16_t n);
std::uint8_t dat_bcdadd(std::uint8_t* p, const std::uint8_t* q, std::uint16_t n);
std::uint8_t dat_bcdsub(std::uint8_t* p, const std::uint8_t* q, std::uint16_t n);
// p := low pn bytes of p * q, computed in place at any length.
void dat_bcd_mul(std::uint8_t* p, std::uint16_t pn, const std::uint8_t* q, std::uint16_t qn);
// p := p / q right-aligned, q := remainder; a zero divisor sets both to all 0x99.
void dat_bcd_div(std::uint8_t* p, std::uint16_t pn, std::uint8_t* q, std::uint16_t qn);
// The same on digit strings, packed in place: p holds the low n digits of the product,
// or the quotient in n digits and q the remainder in m digits (all "9" for a zero q).
void dat_asc_mul(char* p, std::uint16_t n, char* q, std::uint16_t m);
void dat_asc_div(char* p, std::uint16_t n, char* q, std::uint16_t m);

std::uint32_t dat_bcdtolong(const std::uint8_t* in, std::uint8_t n);
// Returns v / 100^n as a byte: non-zero when v did not fit in n bytes.
std::uint8_t dat_longtobcd(std::uint8_t* out, std::uint32_t v, std::uint8_t n);
std::uint8_t dat_bytetobcd(std::uint8_t b);
