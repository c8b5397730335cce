// The GDB remote protocol for gdb-multiarch on the emulated core, over TCP on 127.0.0.1. The
// server is made before the first boot and waits there for GDB; its connection, breakpoints
// and watchpoints live in memory the boots share, so they hold across the terminal's restarts.
// The core calls stopped() wherever it stops (a breakpoint, a step, a watched access before it
// completes, a fault before its handler, Ctrl-C) and goes on when GDB lets it: virtual time
// stands still in between.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include "hw/memory_map.h"
#include "sim/debug/shared_memory.h"

namespace sim {

struct GdbError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What GDB sees of the core. Registers in GDB's numbering for ARM: r0 to r15, cpsr as 25.
class DebugTarget {
 public:
  virtual ~DebugTarget() = default;
  virtual uint32_t reg(int n) = 0;
  virtual void set_reg(int n, uint32_t value) = 0;
  // Memory as it is, without side effects on the devices; false where nothing can be read.
  virtual bool read_memory(uint32_t addr, uint8_t* out, uint32_t n) = 0;
  virtual bool write_memory(uint32_t addr, const uint8_t* in, uint32_t n) = 0;
};

// GDB's numbers for the signals a stop reports.
namespace gdb_signal {
inline constexpr int kInt = 2, kIll = 4, kTrap = 5, kSegv = 11;
}

class GdbServer {
 public:
  static constexpr uint16_t kDefaultPort = 3333;
  enum class Watch { Write = 2, Read = 3, Access = 4 };
  struct Watchpoint {
    Watch kind;
    uint32_t addr, size;
  };
  static constexpr int kMaxWatchpoints = 8;

  // Listens on 127.0.0.1:port (0: any free port) and says so on standard error; throws
  // GdbError when the port cannot be had.
  explicit GdbServer(uint16_t port);
  ~GdbServer();
  GdbServer(const GdbServer&) = delete;
  GdbServer& operator=(const GdbServer&) = delete;
  uint16_t port() const { return port_; }
  void accept_client();  // waits for GDB

  bool connected() const { return state_[0].connected; }
  // The core stopped with signal, before the instruction at pc; watch: "watch:ADDR;" and the
  // like for a watchpoint. Serves GDB until it resumes the core (or detaches, or goes away).
  // Throws Stop (ScriptDone) when GDB kills the run.
  void stopped(DebugTarget& target, int signal, const std::string& watch = {});
  bool stepping() const { return state_[0].stepping; }
  bool first_stop_due() const { return connected() && !state_[0].started; }
  bool breakpoint(uint32_t addr) const;
  // The watchpoints, and a number that changes whenever they do.
  int watchpoints(const Watchpoint*& list) const {
    list = state_[0].watches;
    return state_[0].watch_count;
  }
  uint32_t watch_generation() const { return state_[0].watch_generation; }
  // While the core runs: whether GDB asked to interrupt it (Ctrl-C).
  bool interrupted();
  // Console output for GDB while the core runs: a restart of the terminal and such.
  void tell(const std::string& text);
  void exited(int status);  // the run is over

 private:
  static constexpr uint32_t kRamWords = RAM_SIZE / 4;
  struct State {
    bool connected, started, stepping;
    int watch_count;
    uint32_t watch_generation;
    Watchpoint watches[kMaxWatchpoints];
    uint32_t breakpoints[kRamWords / 32];  // a bit per word of RAM
  };
  enum class Next { Reply, Resume, Detach };
  Next handle(const std::string& packet, DebugTarget& target, std::string& reply);
  std::string stop_reply() const;
  std::string read_packet();  // "" when GDB went away; kTooLong for a packet beyond the bound
  void send_packet(const std::string& data);
  void send_raw(const std::string& bytes);
  int read_byte();  // -1: the connection is gone
  void disconnect();
  std::string query(const std::string& packet);
  std::string memory(const std::string& args, DebugTarget& target);
  std::string write(const std::string& args, bool binary, DebugTarget& target);
  std::string set_point(const std::string& args, bool insert);

  int listener_ = -1, client_ = -1;
  uint16_t port_ = 0;
  SharedArray<State> state_{1};
  int signal_ = 0;
  std::string watch_;
};

}  // namespace sim
