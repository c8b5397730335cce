// Why a run of the firmware stopped: the board unwinds the firmware with one of these.
#pragma once
#include <string>

namespace sim {

struct Stop {
  enum Reason { ScriptDone, Restart, PowerCut, Hang, CheckFailed } reason;
  std::string detail;
};

}  // namespace sim
