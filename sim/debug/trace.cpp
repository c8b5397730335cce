/*
 * Writes each event to the JSON file as it happens, stamped with the board's virtual time. A Boot
 * attaches the board, and entries and script steps are dropped while there is none. Entries,
 * device events and steps ask room() first, whereas exits and finished flash slices are written
 * regardless, so that nothing begun is left open. The event count and the cut flag are shared, so
 * the limit holds across forked boots.
 */
#include "sim/debug/trace.h"
#include <cerrno>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include "sim/board/board.h"
#include "sim/run/script.h"

namespace sim {

namespace {

constexpr uint64_t kProgramGapNs = 1000000;  // flash programs closer than this make one slice

// JSON allows no raw control characters in a string, so they are dropped. The cast keeps bytes
// from 0x80 up, which a signed char would make negative.
std::string quoted(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') q += '\\';
    if (uint8_t(c) >= 0x20) q += c;
  }
  return q + "\"";
}

// The trace format counts in microseconds; integer arithmetic keeps the nanoseconds exact, so
// 1234567 gives "1234.567".
std::string micros(uint64_t ns) {
  char s[32];
  std::snprintf(s, sizeof s, "%llu.%03llu", (unsigned long long)(ns / 1000),
                (unsigned long long)(ns % 1000));
  return s;
}

std::string label(const ScriptLine& l) {
  // The script's own words for its steps, by kind.
  static constexpr const char* kKinds[] = {"key",   "hold", "wait",  "screen", "png",
                                           "clock", "fault", "tag", "notag",  "expect",
                                           "expect-not", "expect-row"};
  // Catches a kind added without its word, but not words in the wrong order.
  static_assert(std::size(kKinds) == ScriptLine::ExpectRow + 1);
  return "line " + std::to_string(l.line) + ": " + kKinds[l.kind];
}

}  // namespace

Trace::Trace(const std::string& path, uint64_t limit, const ElfSymbols& symbols)
    : out_(std::fopen(path.c_str(), "w")), limit_(limit), symbols_(symbols) {
  if (!out_) throw std::runtime_error("cannot write the trace " + path + ": " + std::strerror(errno));
  std::fprintf(out_, "{\"traceEvents\": [\n");
  const char* names[] = {"", "firmware calls", "devices", "key script"};
  for (int t = kCalls; t <= kScript; ++t)
    std::fprintf(out_,
                 "{\"name\": \"thread_name\", \"ph\": \"M\", \"pid\": 1, \"tid\": %d, "
                 "\"args\": {\"name\": \"%s\"}},\n",
                 t, names[t]);
  // Empties the buffer before a boot is forked, or the child would inherit this text and could
  // write it a second time.
  std::fflush(out_);
}

Trace::~Trace() {
  // Every earlier entry ends in a comma, so this last one, without a comma, is what makes the list
  // valid JSON.
  std::fprintf(out_,
               "{\"name\": \"process_name\", \"ph\": \"M\", \"pid\": 1, \"tid\": 0, "
               "\"args\": {\"name\": \"boxreader (virtual time)\"}}\n],\n"
               "\"otherData\": {\"events\": %llu, \"limit\": %llu, \"cut\": %s}}\n",
               (unsigned long long)shared_[0].events, (unsigned long long)limit_,
               shared_[0].cut ? "true" : "false");
  std::fclose(out_);
}

// Reserves nothing: event does the counting. The mark for the cut is written once for all boots
// and is not counted.
bool Trace::room() {
  Shared& s = shared_[0];
  if (s.events < limit_) return true;
  if (!s.cut) {
    s.cut = true;
    std::fprintf(out_,
                 "{\"name\": \"trace cut: the limit of %llu events is reached\", \"ph\": \"i\", "
                 "\"s\": \"g\", \"ts\": %s, \"pid\": 1, \"tid\": %d},\n",
                 (unsigned long long)limit_, micros(board_ ? board_->now() : 0).c_str(), kScript);
  }
  return false;
}

// Doesn't check the limit. extra is pasted in as raw JSON and must start with its own comma.
void Trace::event(const std::string& name, char phase, Track track, uint64_t ns,
                  const std::string& extra) {
  ++shared_[0].events;
  std::fprintf(out_, "{\"name\": %s, \"ph\": \"%c\", \"ts\": %s, \"pid\": 1, \"tid\": %d%s},\n",
               quoted(name).c_str(), phase, micros(ns).c_str(), int(track), extra.c_str());
}

Trace::Boot::Boot(Trace& trace, Board& board, uint32_t number) : trace_(trace) {
  trace.board_ = &board;
  trace.opened_.clear();
  if (trace.room())
    trace.event("boot " + std::to_string(number), 'i', kDevices, board.now(), ", \"s\": \"g\"");
  board.watch_devices([&trace](const char* what) { trace.device(what); });
}

Trace::Boot::~Boot() {
  // The pending flash run has to be written while the trace is still attached to this boot.
  trace_.end_programs();
  trace_.board_->watch_devices(nullptr);
  trace_.board_ = nullptr;
  std::fflush(trace_.out_);
}

void Trace::end_programs() {
  if (!programs_) return;
  event("flash program", 'X', kDevices, programs_from_,
        ", \"dur\": " + micros(programs_to_ - programs_from_) +
            ", \"args\": {\"words\": " + std::to_string(programs_) + "}");
  programs_ = 0;
}

void Trace::device(const char* what) {
  uint64_t now = board_->now();
  bool program = std::strcmp(what, "flash program") == 0;
  // Another kind of event, or a gap over 1 ms, ends the run: with programs at 0, 0.5 and 2 ms, the
  // third starts a new slice. This comes before the room check, so a pending run is written even
  // at the limit.
  if (programs_ && (!program || now - programs_to_ > kProgramGapNs)) end_programs();
  if (!room()) return;
  if (program) {
    if (!programs_++) programs_from_ = now;
    programs_to_ = now;
    return;
  }
  event(what, 'i', kDevices, now, ", \"s\": \"t\"");
}

void Trace::step(const ScriptLine& line) {
  if (board_ && room()) event(label(line), 'i', kScript, board_->now(), ", \"s\": \"t\"");
}

void Trace::enter(int depth, int fn, int) {
  opened_.resize(size_t(depth) + 1);
  // Remembers whether the entry was written, so that leave writes an exit only for a recorded
  // entry.
  opened_[size_t(depth)] = board_ && room();
  if (opened_[size_t(depth)])
    event(fn < 0 ? "(outside the ELF's functions)" : symbols_[fn].name, 'B', kCalls, board_->now());
}

void Trace::leave(int depth, int fn, int) {
  // Exits may pass the limit: if it is reached with 5 recorded calls open, their exits add 5 more
  // events. The board must still be attached, as its clock stamps them.
  if (size_t(depth) < opened_.size() && opened_[size_t(depth)])  // matched, even once cut
    event(fn < 0 ? "(outside the ELF's functions)" : symbols_[fn].name, 'E', kCalls, board_->now());
}

}  // namespace sim
