/*
 * Reads text back from an LCD frame by matching its dots against glyph bitmaps. The constructor
 * builds two tables from a glyph's row bytes to UTF-8, one for 16-dot-wide GB2312 characters and
 * one for 8-dot-wide ones. cells() cuts pieces from the frame in that same byte form and looks
 * them up, lines() turns the grid into strings, and text() joins them. The tables and cut() must
 * agree on byte order, or lookups miss.
 */
#include "screen_reader.h"
#include <iconv.h>
#include "fonts.h"

namespace sim {

namespace {

std::string gb2312_to_utf8(iconv_t cd, uint8_t hi, uint8_t lo) {
  char in[2] = {char(hi), char(lo)};
  char out[8] = {};
  char* ip = in;
  char* op = out;
  size_t il = 2, ol = sizeof out;
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  // iconv moves op past the last byte written; a code it cannot convert gives an empty string, and
  // the constructor skips that glyph.
  return r == size_t(-1) ? std::string() : std::string(out, op);
}

// Rows of a glyph cell as bytes: 16 rows of width/8 bytes each, leftmost dot in bit 7.
std::string cut(const Lcd::Frame& f, int x, int y, int width, bool inverse) {
  std::string s;
  for (int r = 0; r < 16; ++r)
    for (int b = 0; b < width / 8; ++b) {
      uint8_t v = 0;
      for (int i = 0; i < 8; ++i)
        if (Lcd::dot(f, x + b * 8 + i, y + r)) v |= 0x80 >> i;
      s.push_back(char(inverse ? ~v : v));
    }
  return s;
}

bool blank(const std::string& s) {
  for (char c : s)
    if (c) return false;
  return true;
}

}  // namespace

ScreenReader::ScreenReader(const uint8_t* font) {
  // The renderer turns column-major fonts; recognise both layouts the way it does.
  const uint8_t* one = font + 0x24300;
  // The glyph at 0x24300 is number 4632, or 49 * 94 + 26, so its code is D2 BB, the single
  // horizontal stroke for "one". Stored by rows it fills few bytes; stored by columns the stroke
  // crosses nearly all of them.
  int used = 0;
  for (int i = 0; i < 32; ++i) used += one[i] != 0;
  bool row_major = used <= 8;
  iconv_t cd = iconv_open("UTF-8", "GB2312");
  for (int hi = 0; hi < 94; ++hi)
    for (int lo = 0; lo < 94; ++lo) {
      const uint8_t* g = font + (hi * 94 + lo) * 32;
      std::string rows(32, '\0');
      for (int r = 0; r < 16; ++r)
        for (int x = 0; x < 16; ++x) {
          // By columns, each pair of bytes is one column, with row 0 in bit 0 of the second byte
          // and row 8 in bit 0 of the first.
          bool on = row_major ? (g[2 * r + x / 8] >> (7 - x % 8)) & 1
                              : (((g[2 * x] << 8) | g[2 * x + 1]) >> r) & 1;
          if (on) rows[2 * r + x / 8] |= char(0x80 >> (x % 8));
        }
      // An empty glyph in the table would match any empty area of the screen and, inverted, any
      // dark one.
      if (blank(rows)) continue;
      std::string utf8 = gb2312_to_utf8(cd, uint8_t(0xA1 + hi), uint8_t(0xA1 + lo));
      if (!utf8.empty()) hanzi_.emplace(rows, utf8);
    }
  iconv_close(cd);
  // Printable ASCII first, so that a shared glyph reads as the plain character.
  for (int pass = 0; pass < 2; ++pass)
    for (int c = 1; c < 0xA1; ++c) {
      bool printable = c >= 32 && c < 127;
      if (printable != (pass == 0)) continue;
      std::string rows(reinterpret_cast<const char*>(cAsc16Dot + c * 16), 16);
      if (!blank(rows)) ascii_.emplace(rows, cp437_utf8[c]);
    }
}

std::vector<std::vector<Cell>> ScreenReader::cells(const Lcd::Frame& f) const {
  std::vector<std::vector<Cell>> out(20, std::vector<Cell>(20));
  bool used[20][20] = {};
  for (int row = 0; row < 19; ++row)
    for (int col = 0; col < 20; ++col) {
      if (used[row][col]) continue;
      int x = col * 8, y = row * 8;
      Cell found;
      for (bool inverse : {false, true}) {
        if (col < 19 && !used[row][col + 1]) {
          auto h = hanzi_.find(cut(f, x, y, 16, inverse));
          if (h != hanzi_.end()) { found = {h->second, inverse, 2}; break; }
        }
        std::string g = cut(f, x, y, 8, inverse);
        if (inverse && blank(g)) { found = {" ", true, 1}; break; }  // a dark cell: inverse blank
        auto a = ascii_.find(g);
        if (a != ascii_.end()) { found = {a->second, inverse, 1}; break; }
      }
      if (found.width == 0) continue;
      // The cells below are marked too, so the lower half of a glyph is not matched again as the
      // top of another.
      for (int r = row; r < row + 2; ++r)
        for (int c = col; c < col + found.width; ++c) used[r][c] = true;
      out[row][col] = found;
    }
  return out;
}

std::vector<std::string> ScreenReader::lines(const Lcd::Frame& f) const {
  std::vector<std::string> result;
  for (auto& row : cells(f)) {
    std::string line;
    for (int col = 0; col < 20;) {
      const Cell& c = row[col];
      // Cells under the top row of a glyph were left empty as well, so they add only spaces to the
      // next line.
      if (c.width == 0) { line += ' '; ++col; continue; }
      line += c.text;
      col += c.width;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    result.push_back(line);
  }
  return result;
}

std::string ScreenReader::text(const Lcd::Frame& f) const {
  std::string s;
  for (auto& l : lines(f)) s += l + "\n";
  return s;
}

}  // namespace sim
