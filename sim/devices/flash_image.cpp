/*
 * Maps the flash contents from anonymous memory or an image file, and undoes changes through
 * nested snapshots. note_change calls keep before a sector changes, keep copies the old bytes into
 * the open snapshots that lack them, and restore_snapshot copies them back. load writes directly,
 * outside this tracking, so it sets no change marks and keeps no sectors.
 */
#include "sim/devices/flash_image.h"
#include "sim/common/bounded_file.h"
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace sim {

namespace {

std::string hex(size_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%06zX", value);
  return text;
}

}  // namespace

FlashImage::FlashImage() {
  void* p = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::runtime_error("cannot map flash memory");
  data_ = static_cast<uint8_t*>(p);
  std::memset(data_, 0xFF, kSize);
}

FlashImage::FlashImage(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR);
  if (fd < 0) throw std::runtime_error("cannot open flash image " + path + ": " + std::strerror(errno));
  struct stat st {};
  // Touching mapped pages beyond a shorter file's end would raise SIGBUS.
  if (fstat(fd, &st) != 0 || size_t(st.st_size) != kSize) {
    close(fd);
    throw std::runtime_error(path + ": a flash image must be exactly 8388608 bytes");
  }
  void* p = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // The mapping stays valid after its descriptor is closed.
  close(fd);
  if (p == MAP_FAILED) throw std::runtime_error("cannot map flash image " + path);
  data_ = static_cast<uint8_t*>(p);
}

FlashImage::~FlashImage() {
  if (data_) {
    msync(data_, kSize, MS_SYNC);
    munmap(data_, kSize);
  }
}

void FlashImage::create_file(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<char> erased(kSize, char(0xFF));
  out.write(erased.data(), std::streamsize(erased.size()));
  if (!out) throw std::runtime_error("cannot write flash image " + path);
}

void FlashImage::load(size_t offset, const std::string& file) {
  // An offset at or past the end leaves no room; the plain subtraction would wrap to a huge size.
  const size_t room = offset < kSize ? kSize - offset : 0;
  const std::string bytes = read_bounded(file, room, "it does not fit in flash at 0x" + hex(offset));
  std::memcpy(data_ + offset, bytes.data(), bytes.size());
}

void FlashImage::take_snapshot() {
  // kept_through_ holds depths in a uint8_t.
  if (depth_ == UINT8_MAX) throw std::logic_error("flash snapshots nested too deep");
  if (depth_ == snapshots_.size()) snapshots_.emplace_back();
  Snapshot& next = snapshots_[depth_++];
  next.changed = changed_;
  // Clearing keeps the vectors' capacity, so a reused snapshot needs fewer allocations.
  next.sectors.clear();
  next.contents.clear();
}

void FlashImage::keep(size_t sector) {
  const uint8_t* bytes = data_ + sector * kSectorSize;
  // With kept_through_ at 1 and three snapshots open, the second and third get a copy. Both may
  // take the current bytes, since the sector hasn't changed since either was taken.
  for (size_t i = kept_through_[sector]; i < depth_; ++i) {
    snapshots_[i].sectors.push_back(uint32_t(sector));
    snapshots_[i].contents.insert(snapshots_[i].contents.end(), bytes, bytes + kSectorSize);
  }
  kept_through_[sector] = uint8_t(depth_);
}

void FlashImage::restore_snapshot() {
  if (depth_ == 0) throw std::logic_error("no flash snapshot to restore");
  const Snapshot& last = snapshots_[--depth_];
  for (size_t i = 0; i < last.sectors.size(); ++i) {
    std::memcpy(data_ + size_t(last.sectors[i]) * kSectorSize, &last.contents[i * kSectorSize], kSectorSize);
    // The older snapshots still open all hold this sector too, because keep fills every open one;
    // the next change need not copy it for them.
    kept_through_[last.sectors[i]] = uint8_t(depth_);
  }
  changed_ = last.changed;
}

}  // namespace sim
