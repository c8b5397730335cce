/*
 * Flattens the report's districts, boxes and meters into one csv::format row per meter under a
 * heading row, so district and box values repeat on each row and a box without meters leaves none.
 */
#include "csv.h"
#include "report_output.h"

namespace report {

std::string csv(const Report& r, const Words& w) {
  std::string out = csv::format({w.district, w.district_name, w.box, w.location, w.tag, w.forced, w.reading_date,
                                 w.reading_time, w.position, w.account, w.meter_number, w.name, w.read, w.start,
                                 w.end, w.consumption, w.reference, w.multiplier, w.question});
  // The cells must keep the order of the heading above; consumption is the stored one, not
  // m.computed.
  for (const District& d : r.districts)
    for (const Box& b : d.boxes)
      for (const Meter& m : b.meters)
        out += csv::format({d.number, d.name, b.number, b.location, b.tagged ? "1" : "0", b.forced ? "1" : "0",
                            date_text(b.date), time_text(b.time), m.position, m.account, m.number, m.name,
                            m.read ? "1" : "0", m.start, m.end, m.consumption, m.reference, m.multiplier,
                            concern(m, w)});
  return out;
}

}  // namespace report
