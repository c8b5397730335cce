// A meter's consumptions over the periods as an SVG chart, with the band a reading must fall in
// to pass the history check (half to twice the mean of its last three).
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace rounds::web {

struct ChartPoint {
  std::string period;
  std::optional<double> consumption;     // none: not read, or not a number
  std::optional<double> low, high;       // none: no history to hold it against
};

inline constexpr const char* kBandColour = "#cfe3f7";
inline constexpr const char* kLineColour = "#1f4e9a";
inline constexpr const char* kOutsideColour = "#c62828";

std::string chart(const std::vector<ChartPoint>& points, const std::string& title);

}  // namespace rounds::web
