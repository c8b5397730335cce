// LCD controller and the 160 x 160 one-bit panel. The panel shows the frame memory the
// controller scans: the buffer at LCDSADDR1's address, 5 words per dot row, bit 31 leftmost.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include "sim/board/registers.h"

namespace sim {

class Lcd {
 public:
  static constexpr int kSize = 160;
  using Memory = std::function<uint32_t(uint32_t addr)>;  // 32-bit read of board memory
  Lcd(RegisterBlock& regs, Memory memory);

  bool video_on() const;
  uint32_t frame_address() const;
  // The dots as scanned now (all clear while the video output is off).
  using Frame = std::array<uint32_t, 800>;
  Frame frame() const;
  static bool dot(const Frame& f, int x, int y) { return (f[y * 5 + x / 32] >> (31 - x % 32)) & 1; }

 private:
  Memory memory_;
  Register* con1_;
  Register* saddr1_;
};

}  // namespace sim
