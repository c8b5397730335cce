// The external byte-wide link device on the memory bus at 0x04000000: a write sends the byte,
// a read takes the oldest received one. Its status lines are port E pins shared with the
// contactless reader: GPE5 reads 1 while the transmitter is busy (the reader's data-out line),
// GPE6 reads 1 while nothing has been received.
//
// Wiring in this model: the device drives both lines through buffers enabled by GPB10 low, so
// with GPB10 high the reader's data-out (or the pull-up) is what GPE5 shows. Port_Init leaves
// GPB10 low, so on a board with the device fitted the reader is only readable once GPB10 is
// high; the two cannot be used at the same time. A board without the device (the default here)
// leaves the lines alone, drops writes and reads 0xFF.
#pragma once
#include <cstdint>
#include <deque>
#include <span>
#include <vector>
#include "sim/board/bounded_log.h"
#include "sim/devices/ports.h"
#include "sim/board/registers.h"

namespace sim {

class LinkDevice {
 public:
  // The device sends at 9600 baud, eight data bits and one start and stop bit.
  static constexpr uint64_t kByteNs = 10 * 1000000000ull / 9600;
  LinkDevice(RegisterBlock& regs, Ports& ports, const uint64_t& now);

  void set_fitted(bool fitted) { fitted_ = fitted; }
  bool fitted() const { return fitted_; }
  struct Byte {
    uint8_t value;
    uint64_t at_ns;  // when the byte was sent out (sent) or is there to be read (received)
  };
  // Bytes from the far end, one byte time apart, the first there at from_ns.
  void receive(std::span<const uint8_t> bytes, uint64_t from_ns);
  void receive(std::span<const uint8_t> bytes) { receive(bytes, now_); }
  const std::vector<Byte>& sent() const { return sent_.all(); }
  // A byte written while the transmitter was busy is lost; this counts them.
  uint32_t lost() const { return lost_; }

 private:
  bool busy() const { return now_ < busy_until_; }
  bool has_byte() const { return !received_.empty() && received_.front().at_ns <= now_; }
  bool enabled() const { return fitted_ && !ports_.out(Ports::B, 10); }
  uint32_t status_lines(uint32_t levels) const;
  void send(uint8_t value);
  uint8_t next() const;  // the byte a read gives now
  void take();           // the read takes it

  Ports& ports_;
  const uint64_t& now_;
  bool fitted_ = false;
  uint64_t busy_until_ = 0;
  uint32_t lost_ = 0;
  std::deque<Byte> received_;
  BoundedLog<Byte> sent_;
};

}  // namespace sim
