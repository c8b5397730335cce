// Key scripts for headless runs: one command per line, '#' starts a comment.
//   key K          press K for 50 ms        hold K MS     press K for MS milliseconds
//   wait MS        let MS milliseconds pass  screen        print the screen as 20 text lines
//   png FILE       write the screen as PNG   clock YYYY-MM-DD HH:MM:SS   set the real-time clock
//   fault KIND     raise a processor exception: undefined, swi, prefetch or data
//   tag FILE       put the tag of a Mifare Classic 1K dump into the reader's field (two at most)
//   notag          take the tags out of the reader's field
//   expect TEXT    the screen shows TEXT         expect-not TEXT   the screen does not show TEXT
//   expect-row R TEXT   row R (1 to 20) reads TEXT, trailing blanks aside
#pragma once
#include <cstdint>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>
#include "sim/board/board.h"
#include "sim/devices/keypad.h"
#include "sim/tags/mifare_dump.h"
#include "sim/devices/rtc.h"

namespace sim {

struct ScriptLine {
  enum Kind { Key, Hold, Wait, Screen, Png, Clock, RaiseFault, TagIn, TagOut, Expect, ExpectNot, ExpectRow } kind;
  int line = 0;
  Keypad::Key key{};
  uint64_t ms = 0;
  std::string file;
  std::string text;  // what an expect line looks for
  int row = 0;       // expect-row's row, 0 to 19
  DateTime time{};
  Fault fault = Fault::Data;
  std::optional<MifareDump> tag;  // read when the script is parsed
};

struct ScriptError : std::runtime_error {
  ScriptError(int line, const std::string& what)
      : std::runtime_error("line " + std::to_string(line) + ": " + what), line(line) {}
  int line;
};

// Parses a whole script; throws ScriptError naming the first bad line.
std::vector<ScriptLine> parse_script(std::istream& in);

}  // namespace sim
