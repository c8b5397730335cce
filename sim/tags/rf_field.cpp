/*
 * Carries a reader frame to the tags in the field and merges their answers into one reception.
 * exchange logs the frame, collects the answers, runs after_frame and only then overlays them, so
 * a hook that empties the field does not take back answers already given. Without power a frame is
 * neither logged nor delivered.
 */
#include "sim/tags/rf_field.h"
#include <algorithm>
#include <stdexcept>

namespace sim {

namespace {

bool bit_at(const std::vector<uint8_t>& data, int bit) {
  size_t byte = size_t(bit / 8);
  return byte < data.size() && ((data[byte] >> (bit % 8)) & 1);
}

// The first bit where two answers differ, a byte one of them lacks counting as different.
int first_difference(const TagAnswer& a, const TagAnswer& b) {
  int bits = int(std::max(a.data.size(), b.data.size())) * 8;
  for (int bit = 0; bit < bits; ++bit) {
    size_t byte = size_t(bit / 8);
    bool present_a = byte < a.data.size(), present_b = byte < b.data.size();
    if (present_a != present_b || bit_at(a.data, bit) != bit_at(b.data, bit)) return bit;
  }
  return -1;
}

RfField::Reception overlay(const std::vector<TagAnswer>& answers) {
  RfField::Reception r{answers[0].data, answers[0].last_bits, answers[0].crc};
  for (size_t i = 1; i < answers.size(); ++i) {
    const TagAnswer& a = answers[i];
    int differs = first_difference(answers[0], a);
    // Comparing with the first answer is enough: at the earliest bit where any two answers differ,
    // one of them differs from the first. Answers 04 and 06 give bit 1.
    if (differs >= 0 && (r.collision_bit < 0 || differs < r.collision_bit)) r.collision_bit = differs;
    if (a.data.size() > r.data.size()) {
      r.data.resize(a.data.size());
      r.last_bits = a.last_bits;
    }
    for (size_t n = 0; n < a.data.size(); ++n) r.data[n] |= a.data[n];
  }
  return r;
}

}  // namespace

void RfField::put(const MifareDump& dump) {
  if (tags_.size() >= kMaxTags) throw std::length_error("the reader's field holds at most two tags");
  tags_.emplace_back(dump);
}

void RfField::clear() { tags_.clear(); }

void RfField::set_powered(bool on) {
  if (powered_ && !on)
    for (MifareTag& t : tags_) t.power_off();
  // The hook runs before powered_ changes, so powered() still gives the old state inside it.
  if (on_power && on != powered_) on_power(on);
  powered_ = on;
}

std::optional<RfField::Reception> RfField::exchange(const AirFrame& frame) {
  if (!powered_) return std::nullopt;
  sent_.add(frame);
  std::vector<TagAnswer> answers;
  for (MifareTag& t : tags_)
    if (auto a = t.receive(frame)) answers.push_back(std::move(*a));
  if (after_frame) after_frame(frame);
  if (answers.empty()) return std::nullopt;
  return overlay(answers);
}

}  // namespace sim
