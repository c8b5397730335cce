// The 8 MB NOR flash contents as raw words in the processor's view, held in a shared mapping
// so that a restart, a second process or a forked run sees what was programmed. With a path the
// mapping is the image file itself.
#pragma once
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "hw/memory_map.h"

namespace sim {

class FlashImage {
 public:
  static constexpr size_t kSize = FLASH_SIZE;
  FlashImage();                                  // anonymous, erased (all 0xFF)
  explicit FlashImage(const std::string& path);  // maps an existing image file read-write
  ~FlashImage();
  FlashImage(const FlashImage&) = delete;
  FlashImage& operator=(const FlashImage&) = delete;

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  // Writes a new erased image file (all 0xFF).
  static void create_file(const std::string& path);
  void load(size_t offset, const std::string& file);  // copies a file's bytes in

  // The 4 KB sectors the chip has programmed or erased in this process since the last mark, so
  // that a check may compare only those with what they held at the mark.
  static constexpr size_t kSectorSize = 0x1000;
  // The chip calls it before it changes the contents.
  void note_change(size_t offset, size_t size) {
    const size_t end = (offset + size + kSectorSize - 1) / kSectorSize;
    for (size_t s = offset / kSectorSize; s < end; ++s) {
      changed_[s] = true;
      if (kept_through_[s] < depth_) keep(s);
    }
  }
  bool changed(size_t offset) const { return changed_[offset / kSectorSize]; }
  void mark_unchanged() { changed_.reset(); }

  // Snapshots, nested: restore_snapshot puts back what the chip changed since the latest
  // take_snapshot, change marks included, and ends that snapshot. A sector is copied aside only
  // when the chip first changes it.
  void take_snapshot();
  void restore_snapshot();

 private:
  static constexpr size_t kSectors = kSize / kSectorSize;
  struct Snapshot {
    std::bitset<kSectors> changed;
    std::vector<uint32_t> sectors;  // kept, in order
    std::vector<uint8_t> contents;  // kSectorSize bytes for each
  };
  void keep(size_t sector);

  uint8_t* data_ = nullptr;
  std::bitset<kSectors> changed_;
  std::vector<Snapshot> snapshots_;  // the first depth_ are open; the others keep their room
  size_t depth_ = 0;
  // Sector s is kept by the snapshots 1 to kept_through_[s] (oldest first): a change is
  // kept by every snapshot open at the time, so those that keep a sector are always the oldest.
  std::array<uint8_t, kSectors> kept_through_{};
};

}  // namespace sim
