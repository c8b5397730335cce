// The reader's antenna field and the tags lying in it, at most two. A frame from the reader
// reaches every tag; the answers of several tags overlay bit by bit, and where they differ the
// reader sees a collision.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>
#include "sim/tags/air_frame.h"
#include "sim/board/bounded_log.h"
#include "sim/tags/mifare_dump.h"
#include "sim/tags/mifare_tag.h"

namespace sim {

class RfField {
 public:
  static constexpr size_t kMaxTags = 2;

  // Puts a tag into the field (std::length_error when two lie there already).
  void put(const MifareDump& dump);
  void clear();  // takes every tag out
  size_t size() const { return tags_.size(); }
  MifareTag& tag(size_t i) { return tags_.at(i); }

  // The reader's antenna drivers; a tag without the field forgets all but its blocks.
  void set_powered(bool on);
  std::function<void(bool on)> on_power;  // told when the field comes on or goes off
  bool powered() const { return powered_; }

  struct Reception {
    std::vector<uint8_t> data;
    int last_bits = 8;
    bool crc = false;
    int collision_bit = -1;  // first bit (byte * 8 + bit, least significant first) that differed
  };
  // Radiates a frame; what the reader receives, if any tag answers.
  std::optional<Reception> exchange(const AirFrame& frame);

  const std::vector<AirFrame>& sent() const { return sent_.all(); }  // the frames radiated
  void clear_log() { sent_.clear(); }
  // Called after each frame once the tags have answered (tests take tags away here).
  std::function<void(const AirFrame&)> after_frame;

 private:
  std::vector<MifareTag> tags_;
  bool powered_ = false;
  BoundedLog<AirFrame> sent_;
};

}  // namespace sim
