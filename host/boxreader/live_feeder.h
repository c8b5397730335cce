// Runs the firmware for a person: virtual time paced to the wall clock, their keys pressed on the
// keypad and their tags put on the reader, the board shown through a front end (the terminal or
// a window), and optionally the session written down as a key script that replays it exactly.
//
// A replay presses a key at the first moment the firmware waits after the script's whole-
// millisecond pause, so a live key goes in only at such a moment: when the CPU enters IDLE or
// the chip stops, with a whole number of milliseconds since the last step's end that lands after
// the previous such moment; while the chip sleeps, on the whole milliseconds themselves.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "sim/devices/lcd.h"
#include "sim/tags/mifare_dump.h"
#include "sim/run/runner.h"

// What a person did, in a form that can sit in memory shared between processes.
struct Input {
  enum Kind : uint8_t { Tap, Down, Up, TagToggle, TagDrop, TagsOff, Quit } kind = Tap;
  char key[8] = {};        // the keypad key's name: "1", "ENTER", "POWER", ...
  uint32_t ms = 50;        // how long a tap holds the key
  uint64_t wall_ns = 0;    // when it happened on the wall clock (Down and Up)
  char path[512] = {};     // a dropped tag's dump file
  static Input tap(const char* key, uint32_t ms = 50);
  static Input of(Kind kind);
};

// The PC key of the legend that both front ends share, if c is one.
std::optional<Input> legend_key(char c);

// What a front end shows.
struct View {
  sim::Lcd::Frame frame{};
  bool light = false, beep = false, asleep = false;
  uint64_t now_ns = 0;
  std::vector<std::string> tags;  // the files of the tags on the reader
  std::string note;               // a passing message ("cannot read ...")
  uint32_t boots = 1;             // the boot running, from 1
  std::string event;              // "restart" or "power cut", for a few seconds after one
};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // Waits up to max for the person, then appends what they did since the last call.
  virtual void take(std::chrono::nanoseconds max, std::vector<Input>& out) = 0;
  virtual void show(const View& view) = 0;
};

class LiveFeeder : public sim::Feeder {
 public:
  // record_fd: where the session goes as a key script, or -1. tag_path: what TagToggle puts on
  // the reader and takes off again. png_at_end: where the last screen goes, if anywhere.
  LiveFeeder(FrontEnd& front, int record_fd, std::string tag_path, std::string png_at_end);
  ~LiveFeeder() override;
  LiveFeeder(const LiveFeeder&) = delete;
  LiveFeeder& operator=(const LiveFeeder&) = delete;

  void on_boot(sim::Board& board, sim::RunState& run) override;
  void on_idle(sim::Board& board, sim::RunState& run) override;
  void on_end(sim::Board& board) override;

 private:
  enum class Moment { Idle, StopStart, StopGrid };
  struct Shared;
  class Pulse;

  void pulse(sim::Board& board, sim::RunState& run, bool stop_start, bool on_grid);
  void take_input(uint64_t max_ns);
  void release_held(sim::Board& board, sim::RunState& run);
  void try_steps(sim::Board& board, sim::RunState& run, Moment m);
  void step(sim::Board& board, sim::RunState& run, const Input& in);
  void put_tags(sim::Board& board);
  void show(sim::Board& board);
  void record(const std::string& line);
  void say(const std::string& note);

  FrontEnd& front_;
  int record_fd_;
  std::string tag_path_, png_;
  Shared* shared_;
  std::unique_ptr<Pulse> pulse_;
  std::map<std::string, sim::MifareDump> dumps_;
  std::string note_;
  uint32_t boots_ = 1;
  std::string event_;
  std::chrono::steady_clock::time_point event_until_;
  static constexpr std::chrono::seconds kEventShown{4};
  uint64_t virtual_start_ = 0;
  std::chrono::steady_clock::time_point wall_start_;
};
