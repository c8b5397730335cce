/*
 * Converts text in both directions by running iconv over the whole string, and turns a failure
 * into a CodecError that names the offending input. Both public functions open a converter for the
 * one call and share its run(), which reports the byte offset where iconv stopped. from_utf8 then
 * decodes the character at that offset itself, to tell malformed UTF-8 from a character without a
 * GB2312 code.
 */
#include "gb2312.h"
#include <iconv.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace gb2312 {

namespace {

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
  }
  ~Converter() { iconv_close(cd_); }
  // A copy would hold the same iconv descriptor, and the second destructor would close it again.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts all of in; on failure returns false with `stopped` at the offending byte.
  bool run(const std::string& in, std::string& out, size_t& stopped) {
    out.clear();
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char buffer[1024];
    while (left > 0) {
      char* dst = buffer;
      size_t room = sizeof buffer;
      const size_t r = iconv(cd_, &src, &left, &dst, &room);
      out.append(buffer, size_t(dst - buffer));
      // E2BIG only means that the 1024-byte buffer is full: src and left have advanced, so the
      // next turn goes on with an empty buffer. Any other error leaves src at the start of the
      // sequence iconv refused.
      if (r == size_t(-1) && errno != E2BIG) {
        stopped = size_t(src - in.data());
        return false;
      }
    }
    return true;
  }

 private:
  iconv_t cd_;
};

// The UTF-8 character at text[at]: its length in bytes and its code point, or 0 when the bytes
// there are not UTF-8.
size_t utf8_character(const std::string& text, size_t at, uint32_t& code) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  // The mask strips the length bits of the lead byte, and each following byte adds six bits. E2 82
  // AC has length 3, so E2 & 0F gives 2, then 0x82, then 0x20AC.
  code = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[at + i]);
    if ((c & 0xC0) != 0x80) return 0;
    code = code << 6 | (c & 0x3F);
  }
  return length;
}

// Characters of UTF-8 text before byte `at`, counting lead bytes.
size_t utf8_position(const std::string& s, size_t at) {
  size_t n = 0;
  for (size_t i = 0; i < at && i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++n;
  // The result counts from 1: in "a€b" the b is at byte 4, two lead bytes stand before it, and the
  // position is 3.
  return n + 1;
}

std::string hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%s%02X", out.empty() ? "" : " ", c);
    out += b;
  }
  return out;
}

}  // namespace

std::string from_utf8(const std::string& utf8) {
  Converter c("GB2312", "UTF-8");
  std::string out;
  size_t at = 0;
  if (c.run(utf8, out, at)) return out;
  uint32_t code = 0;
  const size_t length = utf8_character(utf8, at, code);
  if (length == 0) throw CodecError{"the byte " + hex(utf8.substr(at, 1)) + " is not UTF-8", utf8_position(utf8, at)};
  char u[16];
  std::snprintf(u, sizeof u, "U+%04X", code);
  throw CodecError{"the character \"" + utf8.substr(at, length) + "\" (" + u + ") has no GB2312 code",
                   utf8_position(utf8, at)};
}

std::string to_utf8(const std::string& gb) {
  Converter c("UTF-8", "GB2312");
  std::string out;
  size_t at = 0;
  if (c.run(gb, out, at)) return out;
  // The position here is that of the byte, from 1, where from_utf8 counts characters. substr gives
  // a single byte when the text ends in the middle of a pair.
  throw CodecError{"the bytes " + hex(gb.substr(at, 2)) + " are not GB2312", at + 1};
}

}  // namespace gb2312
