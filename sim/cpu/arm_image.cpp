/*
 * Turns a firmware file into an ArmImage or throws ImageError with the reason. from_file reads the
 * whole file and hands it to from_bytes, which checks the header's addresses before computing a
 * size from them. The header stays in the kept bytes, since the load address belongs to the file's
 * first byte.
 */
#include "sim/cpu/arm_image.h"
#include <sys/stat.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include "hw/memory_map.h"
#include "sim/common/hex.h"

namespace sim {

namespace {

// Does no bounds check: the 28-byte minimum in from_bytes covers indices 0 to 6.
uint32_t word(const std::vector<uint8_t>& b, int index) {
  uint32_t w;
  std::memcpy(&w, b.data() + 4 * index, 4);
  return w;
}

// Accepts the address one past the last byte, because section ends are exclusive; a start address
// needs that value ruled out separately.
bool in_ram(uint32_t addr) { return addr >= RAM_BASE && addr - RAM_BASE <= RAM_SIZE; }

}  // namespace

ArmImage ArmImage::from_bytes(std::vector<uint8_t> file) {
  if (file.size() < 28) throw ImageError("too short for the image header (28 bytes)");
  if (word(file, 1) != kMagic)
    throw ImageError("wrong magic " + hex(word(file, 1)) + " (an image for this loader has " +
                     hex(kMagic) + ")");
  ArmImage image;
  image.load = word(file, 2);
  uint32_t code_end = word(file, 3), data_end = word(file, 4);
  image.bss_start = word(file, 5);
  image.bss_end = word(file, 6);
  if (!in_ram(image.load) || image.load == RAM_BASE + RAM_SIZE)
    throw ImageError("load address " + hex(image.load) + " lies outside RAM");
  for (uint32_t w : {code_end, data_end, image.bss_start, image.bss_end})
    if (!in_ram(w)) throw ImageError("the image's end " + hex(w) + " lies past the end of RAM");
  // Equal bounds pass, so a section may be empty. This order also keeps data_end - load from
  // wrapping below.
  if (code_end < image.load || data_end < code_end || image.bss_end < image.bss_start ||
      image.bss_start < data_end)
    throw ImageError("header words out of order");
  uint64_t size = data_end - image.load;
  if (file.size() < size)
    throw ImageError("truncated: " + std::to_string(file.size()) + " bytes, the header says " +
                     std::to_string(size));
  // Counts the whole file, including bytes past data_end that the resize then drops.
  if (uint64_t(image.load - RAM_BASE) + file.size() > RAM_SIZE)
    throw ImageError("the file's " + std::to_string(file.size()) + " bytes run past the end of RAM");
  file.resize(size);
  image.bytes = std::move(file);
  return image;
}

ArmImage ArmImage::from_file(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) throw ImageError(path + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw ImageError(path + ": not a regular file");
  // Comes before the buffer is allocated, so the file's size cannot demand more than RAM_SIZE
  // bytes.
  if (uint64_t(st.st_size) > RAM_SIZE) throw ImageError(path + ": larger than the RAM");
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(size_t(st.st_size));
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
    throw ImageError(path + ": cannot read it");
  try {
    return from_bytes(std::move(bytes));
  } catch (const ImageError& e) {
    throw ImageError(path + ": " + e.what());
  }
}

}  // namespace sim
