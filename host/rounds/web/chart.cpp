/*
 * Turns a list of points into one inline SVG string. A first pass finds the vertical scale, then
 * the parts are appended in painting order, so the band lies under the line and the line under the
 * dots. Numbers go through the local formatter, while outside text is escaped and joined on
 * separately.
 */
#include "chart.h"
#include <algorithm>
#include <cstdio>
#include "html.h"

namespace rounds::web {

namespace {

constexpr double kWidth = 640, kHeight = 260, kLeft = 56, kRight = 16, kTop = 16, kBottom = 40;

// Passes four doubles whatever the pattern uses, so a pattern may hold only floating-point
// conversions. Output is cut at 199 characters, which is why titles and periods are appended
// outside it.
std::string format(const char* pattern, double a, double b = 0, double c = 0, double d = 0) {
  char text[200];
  std::snprintf(text, sizeof text, pattern, a, b, c, d);
  return text;
}

}  // namespace

std::string chart(const std::vector<ChartPoint>& points, const std::string& title) {
  double top = 0;
  for (const ChartPoint& p : points) top = std::max({top, p.consumption.value_or(0), p.high.value_or(0)});
  // A tenth of headroom above the highest value; 1 when nothing is positive, so that y() never
  // divides by zero.
  top = top > 0 ? top * 1.1 : 1;
  const double step = (kWidth - kLeft - kRight) / double(std::max<size_t>(points.size(), 1));
  const double plot_height = kHeight - kTop - kBottom;
  // The middle of a point's slot: with 4 points step is 142, and the first sits at 127.
  auto x = [&](size_t i) { return kLeft + step * (double(i) + 0.5); };
  auto y = [&](double v) { return kTop + plot_height * (1 - v / top); };

  std::string svg = format("<svg class=\"chart\" width=\"%.0f\" height=\"%.0f\" role=\"img\">", kWidth, kHeight) +
                    "<title>" + escape(title) + "</title>";
  svg += format("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#fff\" stroke=\"#999\"/>", kLeft,
                kTop, kWidth - kLeft - kRight, plot_height);
  // The band, one step per period that has history behind it.
  for (size_t i = 0; i < points.size(); ++i)
    if (points[i].low && points[i].high)
      svg += format("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"", x(i) - step / 2,
                    y(*points[i].high), step, y(*points[i].low) - y(*points[i].high)) +
             kBandColour + "\"/>";
  // Value ticks and period labels.
  for (double v : {0.0, top / 2, top})
    svg += format("<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\" text-anchor=\"end\">%.0f</text>", kLeft - 4, y(v) + 4, v);
  for (size_t i = 0; i < points.size(); ++i)
    svg += format("<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\" text-anchor=\"middle\">", x(i), kHeight - kBottom + 16) +
           escape(points[i].period) + "</text>";
  // The consumptions as a line, each reading a dot (red outside its band).
  std::string line;
  for (size_t i = 0; i < points.size(); ++i)
    if (points[i].consumption) line += format("%.1f,%.1f ", x(i), y(*points[i].consumption));
  if (!line.empty())
    svg += "<polyline fill=\"none\" stroke-width=\"3\" stroke=\"" + std::string(kLineColour) + "\" points=\"" + line + "\"/>";
  for (size_t i = 0; i < points.size(); ++i) {
    if (!points[i].consumption) continue;
    const double v = *points[i].consumption;
    // A point with low must also have high, as the second is read without a check.
    const bool outside = points[i].low && (v < *points[i].low || v > *points[i].high);
    svg += format("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"5\" fill=\"", x(i), y(v)) +
           (outside ? kOutsideColour : kLineColour) + "\"><title>" + escape(points[i].period) +
           format(": %g</title></circle>", v);
  }
  return svg + "</svg>";
}

}  // namespace rounds::web
