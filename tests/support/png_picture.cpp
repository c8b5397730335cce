/*
 * Decodes a PNG through libpng's simplified API, which converts other pixel formats to 8-bit RGB.
 */
#include "png_picture.h"
#include <png.h>

namespace test {

Picture read_png(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Picture picture;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
  image.format = PNG_FORMAT_RGB;
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  // Row stride 0 packs rows without padding, as Picture::colour indexes them; failure drops the
  // already sized rgb.
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) return {};
  picture.width = int(image.width);
  picture.height = int(image.height);
  return picture;
}

}  // namespace test
