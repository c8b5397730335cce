// The file store of a flash image, mounted on a simulated board by the firmware's own store
// code. The work is done on a copy in memory; commit() saves the store's state and puts the copy
// back into the image file in one step, so a failure anywhere before leaves the image as it was.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "sim/board/board.h"
#include "sim/devices/flash_image.h"
#include "sim/board/persistent.h"

class ImageStore {
 public:
  explicit ImageStore(const std::string& path);
  void commit();
  bool created() const;  // the mount found no store and made a new one
  const std::string& path() const { return path_; }

  // What is wrong with the store the image holds: a FAT image the mount had to replace, a log
  // it had to drop, and every violated invariant of the mounted store. Empty when sound.
  std::vector<std::string> findings() const;
  // The guard of the commands that change the image or copy files out of it: throws, after
  // printing the findings, unless the store is sound. A store the mount had to create is
  // accepted only when may_create is set and the store area was blank (a new image).
  void require_sound(bool may_create) const;

 private:
  void note_damage();

  std::string path_;
  sim::FlashImage flash_;
  sim::Persistent persistent_;
  std::unique_ptr<sim::Board> board_;
  bool blank_ = false;  // the store area was all erased before the mount
  std::vector<std::string> damage_;  // what the mount met before it repaired it
};
