// Register tables for the device models: each device declares each of its registers once, by
// address, with its name, reset value and fields, so that a model can be held against the chip's
// register list. The fields' access kinds say what a bus read or write does to their bits; what
// a device does beyond that (a value it computes, the effects of a read or a write) hangs on the
// register as hooks.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class Access : uint8_t {
  ReadWrite,
  ReadOnly,          // set by the device; writes leave it
  WriteOneToClear,   // a 1 written clears the bit, a 0 leaves it
  WriteZeroToClear,  // a 0 written clears the bit, a 1 leaves it
  SelfClearing,      // a 1 written acts once (the write hook sees it), then the bit is 0 again
  WriteOnly,         // kept for the device, reads 0
  ReadToClear,       // set by the device, cleared by a read; writes leave it
};

struct Field {
  const char* name;
  uint8_t lsb, width = 1;
  Access access = Access::ReadWrite;
  constexpr uint32_t mask() const { return uint32_t((uint64_t(1) << width) - 1) << lsb; }
  constexpr uint32_t of(uint32_t value) const { return (value & mask()) >> lsb; }
};

// Bits that do not exist in the chip's register: they read 0 and ignore writes.
constexpr Field reserved(uint8_t lsb, uint8_t width = 1) {
  return {"reserved", lsb, width, Access::ReadOnly};
}

// A register's value changes only through bus writes and device events, never with the mere
// passing of time, so a loop that polls it can skip ahead to the next event.
inline constexpr bool kSteady = true;

struct RegisterSpec {
  uint32_t addr;
  std::string name;
  uint32_t reset = 0;
  std::vector<Field> fields = {};  // bits outside every field are plain read-write storage
  bool steady = false;             // kSteady, or a value that moves with time
};

class Register;

// What a device does beyond its fields. All optional.
struct RegisterHooks {
  // The value a read gives when the device computes it (a count, a status), without side
  // effects, so that a register can be looked at without reading it.
  std::function<uint32_t(const Register&)> read = {};
  // A read's side effects: a FIFO gives up the byte it showed.
  std::function<void(Register&)> after_read = {};
  // A write's effects, once the fields have taken it: value holds the new bits.
  std::function<void(Register&, uint32_t before)> write = {};
};

class Register {
 public:
  Register(RegisterSpec spec, RegisterHooks hooks);

  const uint32_t addr;
  const std::string name;
  const uint32_t reset;
  const std::vector<Field> fields;
  const bool steady;
  uint32_t value;  // the bits the register holds

  uint32_t get(const Field& f) const { return f.of(value); }
  void set(const Field& f, uint32_t v) { value = (value & ~f.mask()) | ((v << f.lsb) & f.mask()); }
  const Field* field(std::string_view name) const;

  uint32_t peek() const { return (hooks_.read ? hooks_.read(*this) : value) & ~write_only_; }
  uint32_t bus_read();
  void bus_write(uint32_t written);

 private:
  uint32_t bits(Access a) const;

  RegisterHooks hooks_;
  uint32_t writable_, one_clears_, zero_clears_, self_clearing_, write_only_, read_to_clear_;
};

class RegisterBlock {
 public:
  Register& add(RegisterSpec spec, RegisterHooks hooks = {}) {
    return regs_.emplace_back(std::move(spec), std::move(hooks));
  }
  std::deque<Register>& all() { return regs_; }
  const Register* find(std::string_view name) const;
  void reset();  // every register back to its reset value

 private:
  std::deque<Register> regs_;  // stable addresses: the bus keeps pointers
};

}  // namespace sim
