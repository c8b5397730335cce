// PNG pictures read back as pixels, for tests of what a picture shows.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace test {

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // width x height pixels of three bytes, row by row
  uint32_t colour(int x, int y) const {
    const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
  bool is(int x, int y, uint32_t c) const { return colour(x, y) == c; }
  // A dark pixel: a dot of the panel, not its glass.
  bool dark(int x, int y) const {
    const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    return p[0] + p[1] + p[2] < 3 * 96;
  }
};

// The picture of a PNG file; 0 x 0 when the file cannot be read as one.
Picture read_png(const std::string& path);

}  // namespace test
