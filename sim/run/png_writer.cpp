/*
 * Encodes 8-bit RGB pixels as a PNG file through libpng. The frame version paints each dot as a
 * block of scale by scale pixels in one of two colours, then passes the buffer to the general
 * version, which does the file work. Failures come out as exceptions.
 */
#include "sim/run/png_writer.h"
#include <png.h>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace sim {

void write_png(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
  if (rgb.size() != size_t(width) * size_t(height) * 3)
    throw std::invalid_argument("a picture's pixels do not match its size");
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!f) throw std::runtime_error("cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here with a nonzero value, so this branch frees its
  // structs before the throw; unwinding then closes the file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("cannot encode " + path);
  }
  png_init_io(png, f.get());
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_byte*>(&rgb[size_t(y) * size_t(width) * 3]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

void write_png(const std::string& path, const Lcd::Frame& frame, int scale) {
  int side = Lcd::kSize * scale;
  std::vector<uint8_t> rgb(size_t(side) * size_t(side) * 3);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      // Integer division repeats a dot: at scale 2, x 6 and 7 both read dot 3.
      bool on = Lcd::dot(frame, x / scale, y / scale);
      uint8_t* p = &rgb[(size_t(y) * size_t(side) + size_t(x)) * 3];
      p[0] = on ? 0x20 : 0xB8;
      p[1] = on ? 0x28 : 0xC8;
      p[2] = on ? 0x20 : 0x98;
    }
  write_png(path, side, side, rgb);
}

}  // namespace sim
