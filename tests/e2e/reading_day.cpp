#include "reading_day.h"
#include <cstdlib>
#include "app/main_tables.h"
#include "reading_oracle.h"

namespace e2e {

namespace {

int pick(std::mt19937& random, int from, int to) {
  return std::uniform_int_distribution<int>(from, to)(random);
}

bool chance(std::mt19937& random, int percent) { return pick(random, 1, 100) <= percent; }

// The script being written, with a screen after every key that may end a reading entry (any key
// but digits, the point and [清除]) or answer its question yes ("1").
class Keys {
 public:
  Session session;

  void press(const std::string& k) {
    session.script += "key " + k + "\n";
    last_ = k;
    ++keys_;
    const bool entry_key = k.size() == 1 && ((k[0] >= '0' && k[0] <= '9' && k[0] != '1') || k[0] == '.');
    if (!entry_key && k != "CLEAR") screen();
  }
  void type(const std::string& text) {
    for (char c : text) press(std::string(1, c));
  }
  const std::string& last() const { return last_; }
  void screen() {
    session.script += "screen\n";
    session.screen_keys.push_back(keys_);
  }
  // Holding F2 restarts the terminal wherever it is; it comes back on the main menu.
  void restart() {
    session.script += "hold F2 2100\n";
    ++keys_;
  }

 private:
  int keys_ = 0;
  std::string last_;
};

bool field_holds(const std::optional<Decimal>& value, const Field& f) {
  return value && fraction_digits(*value) <= f.decimals && int(to_text(*value).size()) <= f.length;
}

class Day {
 public:
  Day(const DistrictSet& set, std::mt19937& random) : set_(set), random_(random) {
    for (const auto& row : set.dfk.rows) {
      read_.push_back(row[dfk::CBBZ] == "1");
      stored_end_.push_back(row[dfk::ZM]);
    }
  }

  Session run(int episodes) {
    keys_.session.script = "clock 2026-12-18 09:00:00\n";
    keys_.press("5");  // past the splash
    for (int e = 0; e < episodes; ++e) {
      if (e > 0) keys_.restart();
      lost_ = false;
      episode();
    }
    keys_.screen();
    return keys_.session;
  }

 private:
  const DistrictSet& set_;
  std::mt19937& random_;
  Keys keys_;
  std::vector<bool> read_;
  std::vector<std::string> stored_end_;
  int first_box_ = 0, last_box_ = 0;
  bool lost_ = false;  // the keys no longer follow the screens, until the next restart

  void episode() {
    if (chance(random_, 10)) {
      keys_.press("2");  // the statistics of all districts
      keys_.press("5");
    }
    keys_.press("1");
    const int districts = int(set_.tqk.rows.size());
    if (chance(random_, 10) && districts < 9) keys_.press(std::to_string(pick(random_, districts + 1, 9)));
    size_t d = size_t(pick(random_, 0, districts - 1));
    for (size_t k = 0; k < size_t(districts); ++k)
      if (!set_.walkable_district(k) && chance(random_, 50)) d = k;  // the damaged one, often
    keys_.press(std::to_string(d + 1));
    if (!set_.walkable_district(d)) {
      keys_.press("5");  // past the refusal, back on the list: another district, if one is sound
      if (chance(random_, 60)) {
        // or the unread query, had the district been taken: its title page, then the summary
        keys_.press("3");
        keys_.screen();
        keys_.press("5");
        keys_.screen();
        lost_ = true;
        return;
      }
      std::vector<size_t> sound;
      for (size_t k = 0; k < size_t(districts); ++k)
        if (set_.walkable_district(k)) sound.push_back(k);
      if (sound.empty()) return keys_.press("CLEAR");
      d = sound[size_t(pick(random_, 0, int(sound.size()) - 1))];
      keys_.press(std::to_string(d + 1));
    }
    keys_.press("5");  // past the district's summary
    std::tie(first_box_, last_box_) = set_.boxes_of(d);
    if (chance(random_, 20)) unread_query();
    int p = first_box_;
    if (chance(random_, 20)) {
      keys_.press("2");  // a box looked up by its number
      p = pick(random_, first_box_, last_box_);
      keys_.type(set_.bxk.rows[size_t(p)][bxk::BXH]);
      keys_.press("ENTER");
    } else {
      keys_.press("1");
    }
    for (int boxes = pick(random_, 1, 4); boxes > 0 && !lost_; --boxes) p = walk_to_and_read(p);
    if (!lost_) keys_.press("CLEAR");  // back to the district menu
  }

  // The unread query's pages, each looked at, then its summary.
  void unread_query() {
    keys_.press("3");
    keys_.screen();
    int row = 3;
    for (int b = first_box_; b <= last_box_; ++b) {
      auto [first, last] = set_.meters_of(size_t(b));
      bool unread = false;
      for (int m = first; m <= last && m >= 0 && m < int(read_.size()); ++m) unread |= !read_[size_t(m)];
      if (!unread) continue;
      row += 2;
      if (row > 19) {
        keys_.press("5");
        keys_.screen();
        row = 1;
      }
    }
    if (row > 1) {
      keys_.press("5");
      keys_.screen();
    }
    keys_.press("5");  // back to the district menu
  }

  // A few steps along the walk from box p, then the reading of the box reached; returns it.
  int walk_to_and_read(int p) {
    for (int steps = pick(random_, 0, 3); steps > 0; --steps) {
      const int step = pick(random_, 0, 9);
      if (step < 7) {
        keys_.press("3");  // the next box
        if (p < last_box_) ++p;
        else keys_.press("5");  // past "already at the last box"
      } else {
        keys_.press(step == 7 ? "1" : "2");  // the first or the last box
        p = step == 7 ? first_box_ : last_box_;
      }
    }
    const bool tagged = set_.bxk.rows[size_t(p)][bxk::BQ] == "1";
    if (tagged && chance(random_, 30)) {
      keys_.press("ENTER");  // no tag on the reader: the mismatch screen, then a forced reading
      keys_.press("1");
    } else {
      keys_.press("0");
    }
    if (!set_.walkable_box(size_t(p))) {
      keys_.press("5");  // past the box's refusal
      return p;
    }
    read_box(p);
    return p;
  }

  void read_box(int p) {
    auto [first, last] = set_.meters_of(size_t(p));
    int r = first;
    for (int meters = pick(random_, 1, last - first + 2); meters > 0; --meters) {
      if (chance(random_, 10)) {
        keys_.press(chance(random_, 50) ? "1" : "2");  // the first or the last meter
        r = keys_.last() == "1" ? first : last;
      }
      keys_.press("ENTER");
      if (!read_meter(size_t(r))) return;  // lost
      keys_.press("5");  // past the accepted reading
      if (r < last) ++r;
      else keys_.press("5");  // past "already at the end of this box"
    }
    keys_.press("CLEAR");
    keys_.screen();  // the box screen again, or the warning
    bool unread = false;
    for (int m = first; m <= last; ++m) unread |= !read_[size_t(m)];
    if (unread) keys_.press("CLEAR");  // past the warning about unread meters
  }

  // End readings until one is accepted; false when the model gives up on the entry (its tables
  // may hold no reading that fits), and the keys that follow land wherever the entry is.
  bool read_meter(size_t m) {
    const auto& row = set_.dfk.rows[m];
    for (int attempt = 0; attempt < 6; ++attempt) {  // then the model gives up: lost
      const std::optional<std::string> typed = type_end_reading(m, attempt);
      if (!typed) break;
      const std::string& end = *typed;
      const std::optional<Decimal> number = parse_decimal(end);
      const std::optional<Decimal> consumption =
          expected_consumption(end, row[dfk::QM], row[dfk::WS], row[dfk::BL]);
      if (!field_holds(number, set_.dfk.fields[dfk::ZM]) || !field_holds(consumption, set_.dfk.fields[dfk::DL])) {
        keys_.press("CLEAR");  // past the refusal; the entry starts again
        continue;
      }
      if (asks(row, end, *consumption)) {
        if (attempt < 3 && chance(random_, 30)) {
          keys_.press("0");
          continue;
        }
        keys_.press("1");
      }
      read_[m] = true;
      stored_end_[m] = end;  // as typed: the entry takes only what its field holds as typed
      return true;
    }
    lost_ = true;
    return false;
  }

  // Whether the entry asks about the reading before it takes it.
  static bool asks(const std::vector<std::string>& row, const std::string& end, Decimal consumption) {
    const long start = std::atol(row[dfk::QM].c_str()), e = std::atol(end.c_str());
    if (start >= e) return true;
    const long q = std::atol(to_text(consumption).c_str()), f = std::atol(row[dfk::CKDL].c_str());
    return f != 0 && (q > 2 * f || q < f * 0.5);
  }

  // Types an end reading and ends the entry; returns the end text the entry then holds, nothing
  // when the model cannot tell.
  std::optional<std::string> type_end_reading(size_t m, int attempt) {
    const auto& row = set_.dfk.rows[m];
    const Decimal start = operand(row[dfk::QM]);
    static const char* const odd[] = {".", "310.", ".41", "1.2.3", "123456789", "12.3456", "0.5", "12345.5", ".5"};
    std::string text;
    const int kind = attempt > 2 ? 0 : pick(random_, 0, 9);
    if (kind <= 4) {
      // a plausible reading: the start and some use, with 0 to 3 decimals
      const int decimals = pick(random_, 0, 3);
      long long units = start.magnitude;
      for (int s = start.scale; s < decimals; ++s) units *= 10;
      for (int s = start.scale; s > decimals; --s) units /= 10;
      long long use = pick(random_, 0, 400);
      for (int s = 0; s < decimals; ++s) use = use * 10 + pick(random_, 0, 9);
      Decimal end{false, units + use, decimals};
      text = to_text(end);
      if (decimals > 0 && chance(random_, 20)) text.erase(text.find_last_not_of('0') + 1);
    } else if (kind == 5) {
      long long whole = start.magnitude;
      for (int s = 0; s < start.scale; ++s) whole /= 10;
      text = std::to_string(chance(random_, 50) ? whole : whole / 10);  // not moved, or rolled over
    } else if (kind == 6 && !stored_end_[m].empty() && chance(random_, 50)) {
      keys_.press("ENTER");  // the stored end reading as it stands
      return stored_end_[m];
    } else {
      text = odd[pick(random_, 0, int(std::size(odd)) - 1)];
    }
    // keys as the entry takes them: 8 positions, the last one overwritten, 7 characters kept
    if (text.size() > 1 && chance(random_, 15)) {
      keys_.press(std::string(1, text[0]));
      keys_.press("9");
      keys_.press("CLEAR");  // a slip taken back: the next key goes where the 9 was
      keys_.type(text.substr(1));
    } else {
      keys_.type(text);
    }
    if (chance(random_, 4)) {
      // a stray key ends the entry with the text not ended: what it then holds is for the
      // screens to tell
      keys_.press(chance(random_, 50) ? "UP" : "F1");
      return std::nullopt;
    }
    keys_.press("ENTER");
    return text.substr(0, 7);
  }
};

}  // namespace

Session reading_day(const DistrictSet& set, std::mt19937& random, int episodes) {
  return Day(set, random).run(episodes);
}

}  // namespace e2e
