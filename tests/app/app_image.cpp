/*
 * Runs scripts on a flash image kept from one run to the next, reads table fields back from it,
 * and searches the resulting text screens and pictures.
 */
#include "app_image.h"
#include <gtest/gtest.h>
#include <cstring>
#include "db/dbf.h"
#include "store/filecore.h"

namespace apptest {

ImageRun::ImageRun(const char* image) : flash(std::make_unique<sim::FlashImage>()) { flash->load(0, image); }

test::ScriptRun ImageRun::run(const std::string& script) { return test::run_script(script, flash.get()); }

std::string ImageRun::field(const char* table, uint32_t record, uint32_t f) {
  test::BoardFixture reader;
  // The tables are read from a copy on a separate board, so the reading itself cannot change the
  // image the next run uses.
  std::memcpy(reader.flash->data(), flash->data(), sim::FlashImage::kSize);
  fs_init();
  EXPECT_EQ(libuse(table, 5), 0);
  libopen(5);
  libset(record, f);
  char text[64] = {};
  libread(text);
  libclose(5);
  return text;
}

bool shows(const Screen& s, const std::string& text) {
  for (const auto& line : s)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

std::vector<int> Dots::full_rows() const {
  std::vector<int> rows;
  for (int y = 0; 2 * y < picture.height; ++y) {
    bool full = true;
    for (int x = 0; x < 160 && full; ++x) full = at(x, y);
    if (full) rows.push_back(y);
  }
  return rows;
}

bool Dots::column(int x, int top, int bottom) const {
  // Both ends are included; a top below bottom on the panel checks nothing and gives true.
  for (int y = top; y <= bottom; ++y)
    if (!at(x, y)) return false;
  return true;
}

}  // namespace apptest
