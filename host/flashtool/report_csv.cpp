#include "csv.h"
#include "report_output.h"

namespace report {

std::string csv(const Report& r) {
  std::string out = csv::format({"district", "district name", "box", "location", "tag", "forced", "reading date",
                                 "reading time", "position", "account", "name", "read", "start", "end",
                                 "consumption", "reference", "multiplier", "question"});
  for (const District& d : r.districts)
    for (const Box& b : d.boxes)
      for (const Meter& m : b.meters)
        out += csv::format({d.number, d.name, b.number, b.location, b.tagged ? "1" : "0", b.forced ? "1" : "0",
                            date_text(b.date), time_text(b.time), m.position, m.account, m.name, m.read ? "1" : "0",
                            m.start, m.end, m.consumption, m.reference, m.multiplier, m.concern()});
  return out;
}

}  // namespace report
