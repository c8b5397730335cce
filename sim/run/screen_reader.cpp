#include "sim/run/screen_reader.h"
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

// Dots of a glyph cell (rows of width/8 bytes) that lie on a line drawn right across it: a row
// or a column whose dots are all set. Frames drawn through text leave such lines.
std::string frame_lines(const std::string& cell, int width) {
  int bytes = width / 8;
  std::string mask(cell.size(), '\0');
  bool any = false;
  for (int r = 0; r < 16; ++r) {
    bool full = true;
    for (int b = 0; b < bytes; ++b) full = full && uint8_t(cell[r * bytes + b]) == 0xFF;
    if (!full) continue;
    any = true;
    for (int b = 0; b < bytes; ++b) mask[r * bytes + b] = char(0xFF);
  }
  for (int x = 0; x < width; ++x) {
    uint8_t bit = uint8_t(0x80 >> (x % 8));
    bool full = true;
    for (int r = 0; r < 16 && full; ++r) full = uint8_t(cell[r * bytes + x / 8]) & bit;
    if (!full) continue;
    any = true;
    for (int r = 0; r < 16; ++r) mask[r * bytes + x / 8] = char(mask[r * bytes + x / 8] | bit);
  }
  return any ? mask : std::string();
}

// A glyph of the table that agrees with the cell everywhere off its frame lines.
const std::string* under_frame(const std::unordered_map<std::string, std::string>& glyphs,
                               const std::string& cell, const std::string& mask) {
  std::string off = cell;
  for (size_t i = 0; i < off.size(); ++i) off[i] = char(off[i] & ~mask[i]);
  if (blank(off)) return nullptr;
  for (const auto& [rows, text] : glyphs) {
    bool same = true;
    for (size_t i = 0; i < rows.size() && same; ++i) same = (rows[i] & ~mask[i]) == off[i];
    if (same) return &text;
  }
  return nullptr;
}

}  // namespace

ScreenReader::ScreenReader(const uint8_t* font) {
  // The renderer turns column-major fonts; recognise both layouts the way it does.
  const uint8_t* one = font + 0x24300;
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
          bool on = row_major ? (g[2 * r + x / 8] >> (7 - x % 8)) & 1
                              : (((g[2 * x] << 8) | g[2 * x + 1]) >> r) & 1;
          if (on) rows[2 * r + x / 8] |= char(0x80 >> (x % 8));
        }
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
      if (found.width == 0) {
        // Not a glyph as drawn: perhaps one with a frame line through it.
        for (int w : {16, 8}) {
          if (w == 16 && (col >= 19 || used[row][col + 1])) continue;
          std::string cell = cut(f, x, y, w, false);
          std::string mask = frame_lines(cell, w);
          if (mask.empty()) continue;
          if (const std::string* t = under_frame(w == 16 ? hanzi_ : ascii_, cell, mask)) {
            found = {*t, false, w / 8};
            break;
          }
        }
      }
      if (found.width == 0) continue;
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
