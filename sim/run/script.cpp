/*
 * Turns the text of a key script into a list of ScriptLine records, without touching a board.
 * parse_script cuts the comment off a line, splits the rest into words and picks a branch by the
 * first one; the helpers convert the arguments and throw ScriptError with the line number. The
 * text of the expect commands is cut from the line itself, not put together from the words, so its
 * inner blanks survive.
 */
#include "sim/run/script.h"
#include <cstdio>
#include <sstream>

namespace sim {

namespace {

// A step runs at most a day of virtual time: longer ones are typing mistakes that would keep
// a headless run busy for hours.
constexpr uint64_t kMaxStepMs = 24ull * 60 * 60 * 1000;

uint64_t parse_ms(const std::string& s, int line) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos)
    throw ScriptError(line, "expected a time in milliseconds, got '" + s + "'");
  // The length test comes first, so std::stoull sees at most nine digits and cannot overflow. A
  // day is 86400000 ms, which has eight.
  if (s.size() > 9 || std::stoull(s) > kMaxStepMs)
    throw ScriptError(line, "'" + s + "' ms is more than a day (" + std::to_string(kMaxStepMs) + " ms)");
  return std::stoull(s);
}

Keypad::Key parse_key(const std::string& s, int line) {
  auto k = Keypad::by_name(s);
  if (!k) throw ScriptError(line, "unknown key '" + s + "'");
  return *k;
}

DateTime parse_time(const std::string& date, const std::string& time, int line) {
  DateTime t{};
  char extra;
  // The final %c converts only when something follows the last number: "10:20:30" gives 3, but
  // "10:20:30x" gives 4 and is refused.
  if (std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &t.year, &t.month, &t.day, &extra) != 3 ||
      std::sscanf(time.c_str(), "%2d:%2d:%2d%c", &t.hour, &t.minute, &t.second, &extra) != 3 ||
      t.year < 2000 || t.year > 2099 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 ||
      t.hour > 23 || t.minute > 59 || t.second > 59)
    throw ScriptError(line, "expected clock YYYY-MM-DD HH:MM:SS (years 2000 to 2099)");
  return t;
}

Fault parse_fault(const std::string& s, int line) {
  if (s == "undefined") return Fault::Undefined;
  if (s == "swi") return Fault::Swi;
  if (s == "prefetch") return Fault::Prefetch;
  if (s == "data") return Fault::Data;
  throw ScriptError(line, "unknown fault '" + s + "' (undefined, swi, prefetch or data)");
}

// The text after the first `words` words of a line and the one blank that ends them, trailing
// blanks removed: an expected row keeps its leading blanks, as the screen shows them.
std::string text_after(const std::string& line, int words) {
  size_t at = 0;
  for (int i = 0; i < words; ++i) {
    at = line.find_first_not_of(" \t", at);
    at = line.find_first_of(" \t", at);
    if (at == std::string::npos) return {};
  }
  // Skips just one blank: with two words to pass, "expect-row 3   Menu" has three blanks after the
  // 3 and yields "Menu" with two in front.
  std::string text = line.substr(at + 1);
  // Also drops the carriage return of a CRLF line. If nothing but blanks is left, find_last_not_of
  // gives npos, which plus 1 is 0, and the whole text goes.
  text.erase(text.find_last_not_of(" \t\r") + 1);
  return text;
}

int parse_row(const std::string& s, int line) {
  // At most two digits get as far as std::stoi, so it cannot throw. Rows count from 0 inside: "20"
  // returns 19.
  if (s.size() > 2 || s.find_first_not_of("0123456789") != std::string::npos || s.empty() ||
      std::stoi(s) < 1 || std::stoi(s) > 20)
    throw ScriptError(line, "expected a screen row from 1 to 20, got '" + s + "'");
  return std::stoi(s) - 1;
}

}  // namespace

std::vector<ScriptLine> parse_script(std::istream& in) {
  std::vector<ScriptLine> lines;
  std::string text;
  size_t tags_in_field = 0;
  for (int number = 1; std::getline(in, text); ++number) {
    // The cut is made at the first '#' wherever it stands, so neither a file name nor an expected
    // text can contain one.
    if (auto hash = text.find('#'); hash != std::string::npos) text.erase(hash);
    std::istringstream words(text);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) continue;
    // Counts the words after the command; branches call it before they read w[1] or w[2].
    auto need = [&](size_t n) {
      if (w.size() != n + 1)
        throw ScriptError(number, "'" + w[0] + "' takes " + std::to_string(n) + " argument(s)");
    };
    ScriptLine l{};
    l.line = number;
    const std::string& cmd = w[0];
    if (cmd == "key") {
      need(1);
      l.kind = ScriptLine::Key;
      l.key = parse_key(w[1], number);
      l.ms = 50;
    } else if (cmd == "hold") {
      need(2);
      l.kind = ScriptLine::Hold;
      l.key = parse_key(w[1], number);
      l.ms = parse_ms(w[2], number);
    } else if (cmd == "wait") {
      need(1);
      l.kind = ScriptLine::Wait;
      l.ms = parse_ms(w[1], number);
    } else if (cmd == "screen") {
      need(0);
      l.kind = ScriptLine::Screen;
    } else if (cmd == "png") {
      need(1);
      l.kind = ScriptLine::Png;
      l.file = w[1];
    } else if (cmd == "clock") {
      need(2);
      l.kind = ScriptLine::Clock;
      l.time = parse_time(w[1], w[2], number);
    } else if (cmd == "fault") {
      need(1);
      l.kind = ScriptLine::RaiseFault;
      l.fault = parse_fault(w[1], number);
    } else if (cmd == "tag") {
      need(1);
      // Counts the tags put in since the last notag, in script order, so one tag too many is
      // refused before the run starts.
      if (tags_in_field == RfField::kMaxTags)
        throw ScriptError(number, "the reader's field holds at most two tags");
      l.kind = ScriptLine::TagIn;
      l.file = w[1];
      try {
        // Loading here means that a bad dump is reported with its script line.
        l.tag = MifareDump::load(w[1]);
      } catch (const DumpError& e) {
        throw ScriptError(number, e.what());
      }
      ++tags_in_field;
    } else if (cmd == "expect" || cmd == "expect-not") {
      l.kind = cmd == "expect" ? ScriptLine::Expect : ScriptLine::ExpectNot;
      l.text = text_after(text, 1);
      // The text may stand anywhere in a row, so blanks before it are dropped, unlike in
      // expect-row. Empty text would be found in every row, hence the refusal below.
      l.text.erase(0, l.text.find_first_not_of(" \t"));
      if (l.text.empty()) throw ScriptError(number, "'" + cmd + "' needs the text to look for");
    } else if (cmd == "expect-row") {
      if (w.size() < 2) throw ScriptError(number, "'expect-row' needs a row and its text");
      l.kind = ScriptLine::ExpectRow;
      l.row = parse_row(w[1], number);
      l.text = text_after(text, 2);
    } else if (cmd == "notag") {
      need(0);
      l.kind = ScriptLine::TagOut;
      tags_in_field = 0;
    } else {
      throw ScriptError(number, "unknown command '" + cmd + "'");
    }
    lines.push_back(l);
  }
  return lines;
}

}  // namespace sim
