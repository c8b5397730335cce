// The file store of a flash image, mounted on a simulated board by the firmware's own store
// code. The work is done on a copy in memory; commit() saves the store's state and puts the copy
// back into the image file in one step, so a failure anywhere before leaves the image as it was.
#pragma once
#include <memory>
#include <string>
#include "board.h"
#include "flash_image.h"
#include "persistent.h"

class ImageStore {
 public:
  explicit ImageStore(const std::string& path);
  void commit();
  bool created() const;  // the mount found no store and made a new one

 private:
  std::string path_;
  sim::FlashImage flash_;
  sim::Persistent persistent_;
  std::unique_ptr<sim::Board> board_;
};
