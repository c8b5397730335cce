// A district of any size for the benches: one district whose boxes hold 20 meters each, in the
// demo district's table layouts, put into a flash image by flashtool as the back office would.
#pragma once
#include <cstdint>
#include <string>

namespace bench {

inline constexpr uint32_t kMetersPerBox = 20;
inline constexpr uint32_t kUnreadBoxes = 5;  // the first boxes each have one meter still unread

struct DistrictSize {
  uint32_t meters;
  uint32_t boxes() const { return (meters + kMetersPerBox - 1) / kMetersPerBox; }
  uint32_t unread() const { return kUnreadBoxes < boxes() ? kUnreadBoxes : boxes(); }
};

// Writes tqk.csv, bxk.csv and dfk.csv into dir, converts them and builds image from them.
// Throws when a step of flashtool fails.
void build_district(const DistrictSize& size, const std::string& dir, const std::string& image);

}  // namespace bench
