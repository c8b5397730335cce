// Packing digit strings into BCD and back, and the digit-string forms of the BCD
// multiplier and divider.
#include "datacal.h"

namespace {

// Hex digits pack as their value, a blank or other low character as 0.
std::uint8_t nibble(char c) {
  const auto code = static_cast<std::uint8_t>(c);
  return (code <= '0' || (code & 0x10) != 0) ? code & 0x0F : (code + 9) & 0x0F;
}

char digit_char(std::uint8_t nibble) {
  return static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + (nibble - 10));
}

std::uint16_t packed_size(std::uint16_t digits) {
  return static_cast<std::uint16_t>((digits + 1) / 2);
}

std::uint8_t* as_bcd(char* text) { return reinterpret_cast<std::uint8_t*>(text); }

}  // namespace

// Forward: byte j is written after the characters it packs, which never lie before j.
void dat_asctobcd(std::uint8_t* out, const char* in, std::uint16_t n) {
  const int odd = n & 1;
  for (int j = 0; j < packed_size(n); ++j) {
    const int high = 2 * j - odd;  // -1: the zero nibble in front of an odd count
    const std::uint8_t hi = high < 0 ? 0 : nibble(in[high]);
    out[j] = static_cast<std::uint8_t>(hi << 4 | nibble(in[high + 1]));
  }
}

// Backward: character k is written after the byte it comes from, which never lies
// after k.
void dat_bcdtoasc(char* out, const std::uint8_t* in, std::uint16_t n) {
  const int odd = n & 1;
  for (int k = n - 1; k >= 0; --k) {
    const int index = k + odd;  // nibble index in the packed bytes
    const std::uint8_t byte = in[index / 2];
    out[k] = digit_char(index % 2 != 0 ? byte & 0x0F : byte >> 4);
  }
}

void dat_asc_mul(char* p, std::uint16_t n, char* q, std::uint16_t m) {
  dat_asc_pack_right(p, n);
  dat_asc_pack_right(q, m);
  dat_asctobcd(as_bcd(p), p, n);
  dat_asctobcd(as_bcd(q), q, m);
  dat_bcd_mul(as_bcd(p), packed_size(n), as_bcd(q), packed_size(m));
  dat_bcdtoasc(p, as_bcd(p), n);
  dat_bcdtoasc(q, as_bcd(q), m);
}

void dat_asc_div(char* p, std::uint16_t n, char* q, std::uint16_t m) {
  dat_asc_pack_right(p, n);
  dat_asc_pack_right(q, m);
  dat_asctobcd(as_bcd(p), p, n);
  dat_asctobcd(as_bcd(q), q, m);
  dat_bcd_div(as_bcd(p), packed_size(n), as_bcd(q), packed_size(m));
  dat_bcdtoasc(p, as_bcd(p), n);
  dat_bcdtoasc(q, as_bcd(q), m);
}
