/*
 * Feeds a person's input to the simulated board at moments a key script could reproduce, and
 * writes that script as it goes. A Pulse device, made anew for each boot, beats in virtual time;
 * its beat waits for the wall clock, gathers input into a queue, ends a held key, tries the
 * queue's head and draws the board. The firmware going idle tries the queue as well. An input that
 * no replay could place at the present moment stays queued for a later one. The queue, the tags
 * and the held key sit in a shared mapping so that they carry over from boot to boot.
 */
#include "live_feeder.h"
#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include "sim/board/board.h"
#include "sim/run/png_writer.h"

namespace {

constexpr uint64_t kMs = 1000000;
constexpr uint64_t kPulseNs = 10 * kMs;  // how often the person is looked at and shown the board
constexpr size_t kQueue = 64;

// strncpy writes no terminator when the source fills the buffer, hence the explicit zero. Longer
// text is cut: an 8-byte key field keeps 7 characters. The size must be at least 1.
void copy(char* to, size_t size, const std::string& from) {
  std::strncpy(to, from.c_str(), size - 1);
  to[size - 1] = 0;
}

}  // namespace

Input Input::tap(const char* key, uint32_t ms) {
  Input in;
  copy(in.key, sizeof in.key, key);
  in.ms = ms;
  return in;
}

Input Input::of(Kind kind) {
  Input in;
  in.kind = kind;
  return in;
}

std::optional<Input> legend_key(char c) {
  static const char* const digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  if (c >= '0' && c <= '9') return Input::tap(digits[c - '0']);
  switch (c) {
    case '.': return Input::tap(".");
    case '+': return Input::tap("+");
    case 'f': return Input::tap("F1");
    case 'g': return Input::tap("F2");
    // The capitals press the same keys as g and p but hold them longer; a tap that is not 50 ms is
    // recorded as a hold line, here "hold F2 2200".
    case 'G': return Input::tap("F2", 2200);
    case 'l': return Input::tap("LIGHT");
    case 'p': return Input::tap("POWER");
    case 'P': return Input::tap("POWER", 1200);
    case 't': return Input::of(Input::TagToggle);
    case 'n': return Input::of(Input::TagsOff);
    case 'q': return Input::of(Input::Quit);
    default: return std::nullopt;
  }
}

// What must outlive a boot: the person's pending input, the tags on the reader, a key the mouse
// holds down, and the last moment a replayed key could have gone in.
struct LiveFeeder::Shared {
  // Oldest input first. Fixed arrays rather than strings or vectors, because a heap pointer would
  // mean nothing to another process sharing the mapping.
  Input queue[kQueue];
  uint32_t queued = 0;
  char tags[sim::RfField::kMaxTags][512] = {};
  uint32_t tag_count = 0;
  bool holding = false;
  char held[8] = {};
  // The same press on two clocks: board time in nanoseconds, and the front end's wall time.
  // release_held compares both.
  uint64_t held_at = 0, held_wall = 0;
  // Until this is set, last_moment means nothing and try_steps does not compare against it.
  bool any_moment = false;
  uint64_t last_moment = 0;
  bool began = false;
};

// Looks at the person every 10 ms of virtual time, busy, idle or asleep. From the end of the
// last step on it beats on whole multiples of 10 ms, the moments a replayed pause ends on.
class LiveFeeder::Pulse : public sim::Device {
 public:
  Pulse(LiveFeeder& feeder, sim::Board& board, sim::RunState& run)
      : feeder_(feeder), board_(board), run_(run) {}
  // Worked out from the last beat alone, so that it holds still while time runs towards it.
  uint64_t next_event() const override {
    // With the last step ending at 25 ms and the last beat at 12, the beats fall at 22, 25, 35 and
    // 45: the first is capped at the step's end, the later ones count from it.
    uint64_t end = run_.busy_until;
    if (board_.stopped() && !stop_seen_) return 0;  // at once: the chip has just stopped
    // A key held by the mouse has no known end, so there is no grid to align to and the beat
    // simply runs on from the last one.
    if (end == sim::kNever) return last_ + kPulseNs;
    if (last_ < end) return std::min(end, last_ + kPulseNs);
    return end + ((last_ - end) / kPulseNs + 1) * kPulseNs;
  }
  void on_time(uint64_t now) override {
    last_ = now;
    // True on the first beat that finds the chip stopped; stop_seen_ falls back to false once a
    // beat finds it running, so the next stop counts again.
    bool stopped = board_.stopped(), stop_start = stopped && !stop_seen_;
    stop_seen_ = stopped;
    // The grid is whole milliseconds after the last step's end, finer than the 10 ms beat. The
    // kNever test comes first because nothing can be counted from it.
    bool on_grid = run_.busy_until != sim::kNever && now >= run_.busy_until &&
                   (now - run_.busy_until) % kMs == 0;
    feeder_.pulse(board_, run_, stop_start, on_grid);
  }
  bool runs_in_stop() const override { return true; }

 private:
  LiveFeeder& feeder_;
  sim::Board& board_;
  sim::RunState& run_;
  uint64_t last_ = 0;
  bool stop_seen_ = false;
};

LiveFeeder::LiveFeeder(FrontEnd& front, int record_fd, std::string tag_path, std::string png_at_end)
    : front_(front), record_fd_(record_fd), tag_path_(std::move(tag_path)), png_(std::move(png_at_end)) {
  // An anonymous shared mapping stays common to parent and child after a fork, where ordinary
  // memory would split into private copies.
  void* p = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::runtime_error("cannot map the session's shared state");
  // Placement new runs the default initialisers; the mapping is released without a destructor
  // call, so Shared must keep to members that need none.
  shared_ = new (p) Shared;
  // Made absolute so that it compares equal to a dropped file's path, and so that a recorded tag
  // line does not depend on the working directory.
  if (!tag_path_.empty()) tag_path_ = std::filesystem::absolute(tag_path_).string();
  record("# A boxreader session; replay it with boxreader --script FILE");
}

LiveFeeder::~LiveFeeder() { munmap(shared_, sizeof(Shared)); }

void LiveFeeder::record(const std::string& line) {
  if (record_fd_ < 0) return;
  std::string text = line + "\n";
  // write may take just part of the text, so the loop carries on from what was done; an error ends
  // the line there without a message.
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(record_fd_, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += size_t(n);
  }
}

// A passing message: on the front end's status line, and on standard error for the record.
void LiveFeeder::say(const std::string& note) {
  note_ = note;
  std::fprintf(stderr, "boxreader: %s\n", note.c_str());
}

void LiveFeeder::on_boot(sim::Board& board, sim::RunState& run) {
  // run.boots counts the boots before this one: 0 on the first, which is therefore shown as boot 1
  // and has no restart event.
  boots_ = run.boots + 1;
  if (run.boots > 0) {
    event_ = run.last_stop == sim::Stop::PowerCut ? "power cut" : "restart";
    event_until_ = std::chrono::steady_clock::now() + kEventShown;
  }
  pulse_ = std::make_unique<Pulse>(*this, board, run);
  board.add_device(*pulse_);
  // Both clocks are read as a pair at each boot, so pulse compares time elapsed since the same
  // instant.
  virtual_start_ = board.now();
  wall_start_ = std::chrono::steady_clock::now();
  put_tags(board);
  if (!shared_->began) {
    // The clock as the session found it, set at the very start so that every second falls
    // where it fell (the dates the terminal stamps come out the same).
    shared_->began = true;
    sim::DateTime t = board.rtc.now();
    char line[64];
    std::snprintf(line, sizeof line, "clock %04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    record("wait 0");
    record(line);
  }
}

void LiveFeeder::on_idle(sim::Board& board, sim::RunState& run) {
  try_steps(board, run, Moment::Idle);
  // Noted after the steps are tried: try_steps needs the previous moment, and with this one
  // already stored no pause could end later than it.
  shared_->any_moment = true;
  shared_->last_moment = board.now();
}

void LiveFeeder::on_end(sim::Board& board) {
  if (!png_.empty()) sim::write_png(png_, board.lcd.frame());
}

void LiveFeeder::pulse(sim::Board& board, sim::RunState& run, bool stop_start, bool on_grid) {
  // Lets the wall clock catch up with virtual time, watching the person meanwhile.
  auto virtual_elapsed = std::chrono::nanoseconds(board.now() - virtual_start_);
  // If 50 ms of virtual time passed in 30 ms of wall time, the lead is 20 ms and the front end may
  // wait that long. When virtual time lags, the wait is 0.
  auto ahead = virtual_elapsed - (std::chrono::steady_clock::now() - wall_start_);
  take_input(ahead.count() > 0 ? uint64_t(ahead.count()) : 0);
  // Quit is looked for in the whole queue, not just at its head, so it does not wait for inputs
  // that cannot be placed yet.
  for (uint32_t i = 0; i < shared_->queued; ++i)
    if (shared_->queue[i].kind == Input::Quit) {
      if (shared_->holding) release_held(board, run);
      show(board);
      board.stop(sim::Stop::ScriptDone);
    }
  // Comes before try_steps, since a held key keeps busy_until at kNever and that blocks every
  // queued step.
  release_held(board, run);
  if (stop_start) {
    try_steps(board, run, Moment::StopStart);
    shared_->any_moment = true;
    shared_->last_moment = board.now();
  } else if (on_grid) {
    try_steps(board, run, Moment::StopGrid);
  }
  show(board);
}

void LiveFeeder::take_input(uint64_t max_ns) {
  std::vector<Input> got;
  front_.take(std::chrono::nanoseconds(max_ns), got);
  for (const Input& in : got) {
    if (shared_->queued == kQueue) {
      say("too many keys at once; some were dropped");
      break;
    }
    shared_->queue[shared_->queued++] = in;
  }
}

// A key the mouse held goes up: the hold lasts whole milliseconds, as a script's does.
void LiveFeeder::release_held(sim::Board& board, sim::RunState& run) {
  if (!shared_->holding) return;
  // The Up may lie behind other inputs; those stay queued and are tried after the release. Quit
  // also ends the hold, but remains in the queue.
  Input* up = std::find_if(shared_->queue, shared_->queue + shared_->queued,
                           [](const Input& in) { return in.kind == Input::Up; });
  bool quitting = std::any_of(shared_->queue, shared_->queue + shared_->queued,
                              [](const Input& in) { return in.kind == Input::Quit; });
  if (up == shared_->queue + shared_->queued && !quitting) return;
  uint64_t held = board.now() - shared_->held_at;
  // Rounded up, at least 1: 50.3 ms of holding becomes 51, so the release does not fall before the
  // present.
  uint64_t ms = std::max<uint64_t>((held + kMs - 1) / kMs, 1);
  // The wall time counts if it is longer: 42 ms of virtual time against 80 on the wall gives 80.
  // The comparison keeps the unsigned subtraction from wrapping.
  if (up != shared_->queue + shared_->queued && up->wall_ns > shared_->held_wall)
    ms = std::max<uint64_t>(ms, (up->wall_ns - shared_->held_wall) / kMs);
  run.release_at = shared_->held_at + ms * kMs;
  // The next step's pause counts from 30 ms after the release.
  run.busy_until = run.release_at + 30 * kMs;
  board.reschedule();
  shared_->holding = false;
  record(ms == 50 ? std::string("key ") + shared_->held
                  : std::string("hold ") + shared_->held + " " + std::to_string(ms));
  if (up != shared_->queue + shared_->queued) {
    std::copy(up + 1, shared_->queue + shared_->queued, up);
    --shared_->queued;
  }
}

void LiveFeeder::try_steps(sim::Board& board, sim::RunState& run, Moment m) {
  while (shared_->queued > 0) {
    const Input in = shared_->queue[0];
    // An Up right behind its Down waits here until release_held takes it out on a later beat.
    if (in.kind == Input::Quit || in.kind == Input::Up) return;
    bool press = in.kind == Input::Tap || in.kind == Input::Down;
    // A replay presses keys when the firmware waits or the chip stops, and changes tags on the
    // clock: on whole milliseconds after the step before.
    if (press ? m == Moment::StopGrid && !board.stopped() : m != Moment::StopGrid) return;
    uint64_t now = board.now(), since = run.busy_until;
    if (since == sim::kNever || now < since) return;
    // If the last step ended at 100 ms and it is now 137.4, the pause is 37 and ends at 137. Had
    // the firmware also waited at 137.2, a replay would have pressed the key there, so this moment
    // is refused; a previous moment at 136.9 lets it through.
    uint64_t pause = (now - since) / kMs, end = since + pause * kMs;
    bool replayed_here = m == Moment::StopGrid
                             ? end == now
                             : !shared_->any_moment || end > shared_->last_moment;
    if (!replayed_here) return;
    if (pause) record("wait " + std::to_string(pause));
    // Set to the pause's end, not to now, so that live run and replay count the next pause from
    // the same instant.
    run.busy_until = end;
    // The head is removed before it is carried out; in is a copy because this shift overwrites its
    // slot.
    std::copy(shared_->queue + 1, shared_->queue + shared_->queued, shared_->queue);
    --shared_->queued;
    step(board, run, in);
  }
}

void LiveFeeder::step(sim::Board& board, sim::RunState& run, const Input& in) {
  auto key = sim::Keypad::by_name(in.key);
  std::vector<std::string> tags;
  for (uint32_t i = 0; i < shared_->tag_count; ++i) tags.push_back(shared_->tags[i]);
  switch (in.kind) {
    case Input::Tap:
      if (!key) return;
      sim::press_key(board, run, *key, in.ms);
      record(in.ms == 50 ? std::string("key ") + in.key
                         : std::string("hold ") + in.key + " " + std::to_string(in.ms));
      return;
    case Input::Down:
      if (!key) return;
      board.keypad.press(*key);
      run.held_mask = board.keypad.held_mask();
      run.release_at = sim::kNever;
      // Keeps later steps out until release_held knows when the key went up; the script line is
      // written then too, as its length is unknown here.
      run.busy_until = sim::kNever;
      shared_->holding = true;
      copy(shared_->held, sizeof shared_->held, in.key);
      shared_->held_at = board.now();
      shared_->held_wall = in.wall_ns;
      return;
    case Input::TagToggle: {
      if (tag_path_.empty()) {
        say("no tag file: start with --tag FILE, or drop one on the window");
        return;
      }
      auto it = std::find(tags.begin(), tags.end(), tag_path_);
      if (it != tags.end()) tags.erase(it);
      else tags.push_back(tag_path_);
      break;
    }
    case Input::TagDrop: {
      std::string path = std::filesystem::absolute(in.path).string();
      if (std::find(tags.begin(), tags.end(), path) != tags.end()) return;
      tags.push_back(path);
      break;
    }
    case Input::TagsOff: tags.clear(); break;
    case Input::Up:
    case Input::Quit: return;
  }
  if (tags.size() > sim::RfField::kMaxTags) {
    say("the reader's field holds two tags at most");
    return;
  }
  // Every dump is loaded before the shared list changes, so an unreadable file leaves the field
  // and the recording as they were.
  for (const std::string& t : tags)
    if (!dumps_.count(t)) {
      try {
        dumps_.emplace(t, sim::MifareDump::load(t));
      } catch (const std::exception& e) {
        say(e.what());
        return;
      }
    }
  // Written as the field's new contents: the tags taken out, then those that lie there.
  bool removed = tags.size() < shared_->tag_count;
  shared_->tag_count = uint32_t(tags.size());
  for (size_t i = 0; i < tags.size(); ++i) copy(shared_->tags[i], sizeof shared_->tags[i], tags[i]);
  if (removed || tags.empty()) record("notag");
  // Going from a and b to b alone writes "notag" and "tag b"; adding b to a writes just "tag b".
  // With no tags before or after, the index wraps to the largest value and the loop does not run.
  for (size_t i = removed ? 0 : tags.size() - 1; i < tags.size(); ++i) record("tag " + tags[i]);
  put_tags(board);
}

// Rebuilds the field from the shared paths, after a change and at each boot. A dump that fails to
// load is reported and left out, while its path stays listed.
void LiveFeeder::put_tags(sim::Board& board) {
  board.rc531.field().clear();
  for (uint32_t i = 0; i < shared_->tag_count; ++i) {
    std::string path = shared_->tags[i];
    try {
      if (!dumps_.count(path)) dumps_.emplace(path, sim::MifareDump::load(path));
      board.rc531.field().put(dumps_.at(path));
    } catch (const std::exception& e) {
      say(e.what());
    }
  }
}

void LiveFeeder::show(sim::Board& board) {
  View v;
  v.frame = board.lcd.frame();
  v.light = board.backlight();
  v.beep = board.beeper.sounding();
  v.asleep = board.stopped();
  v.now_ns = board.now();
  for (uint32_t i = 0; i < shared_->tag_count; ++i)
    v.tags.push_back(std::filesystem::path(shared_->tags[i]).filename().string());
  v.note = note_;
  v.boots = boots_;
  if (std::chrono::steady_clock::now() < event_until_) v.event = event_;
  front_.show(v);
}
