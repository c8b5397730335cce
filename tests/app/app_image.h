// Runs of the whole terminal on a flash image of small tables, and what they left in the tables.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "board_fixture.h"
#include "png_picture.h"

namespace apptest {

using Screen = std::vector<std::string>;

struct ImageRun {
  explicit ImageRun(const char* image);
  // Runs on the image, which keeps what the run wrote.
  test::ScriptRun run(const std::string& script);
  // A field of a table as the runs left it, as the terminal reads it.
  std::string field(const char* table, uint32_t record, uint32_t f);
  std::unique_ptr<sim::FlashImage> flash;
};

bool shows(const Screen& s, const std::string& text);

// The panel's dots in the picture of a script's `png` step (two pixels a dot).
struct Dots {
  explicit Dots(const std::string& png) : picture(test::read_png(png)) {}
  bool at(int x, int y) const { return picture.dark(2 * x, 2 * y); }
  std::vector<int> full_rows() const;             // the rows whose 160 dots are all set
  bool column(int x, int top, int bottom) const;  // whether dots top to bottom of column x are
  test::Picture picture;
};

// From the splash to the box walk of the first district.
inline constexpr const char* kToWalk =
    "key 1\n"            // splash
    "key 1\n"            // main menu: select district
    "key 1\n"            // district 1
    "key ENTER\n"        // summary
    "key 1\n";           // district menu: read from the first box

}  // namespace apptest
