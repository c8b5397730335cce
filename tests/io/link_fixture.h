// A booted board for the links: the 10 ms tick runs (software timer 2, the key scan) and the
// far ends of UART0, UART1 and the external link device are reachable from the test.
#pragma once
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "board_fixture.h"
#include "io/com.h"
#include "io/comex.h"
#include "term/key.h"
#include "term/target.h"

namespace test {

using Bytes = std::vector<uint8_t>;

// Calls at set moments of virtual time (the finger on a key, a byte from the far end).
class Moments : public sim::Device {
 public:
  void add(uint64_t at_ns, std::function<void()> act) {
    acts_.push_back({at_ns, std::move(act)});
    std::stable_sort(acts_.begin(), acts_.end(), [](auto& x, auto& y) { return x.at < y.at; });
  }
  uint64_t next_event() const override { return acts_.empty() ? sim::kNever : acts_.front().at; }
  void on_time(uint64_t now) override {
    while (!acts_.empty() && acts_.front().at <= now) {
      auto act = std::move(acts_.front().act);
      acts_.erase(acts_.begin());
      act();
    }
  }
  bool runs_in_stop() const override { return true; }

 private:
  struct Act {
    uint64_t at;
    std::function<void()> act;
  };
  std::vector<Act> acts_;
};

// The far end of one link: the bytes the terminal sent, and bytes for the terminal.
enum class Wire { Uart0, Uart1, Link };
inline const char* name(Wire w) { return w == Wire::Uart0 ? "UART0" : w == Wire::Uart1 ? "UART1" : "link"; }

class LinkBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    // The links' state as a fresh start leaves it, also when one process runs several tests.
    for (auto& para : com_para) para[0] = para[1] = 0;
    com_num = COM_UART1;
    h_ir_sta = 0;
    hit_val = 0;
    TargetResetInit();
    board().add_device(moments);
  }
  sim::Board& board() { return *fixture.board; }
  uint64_t now_ms() { return board().now() / 1000000; }
  void advance_ms(uint64_t ms) { board().advance(ms * 1000000); }
  void at_ms(uint64_t from_now_ms, std::function<void()> act) {
    moments.add(board().now() + from_now_ms * 1000000, std::move(act));
    board().reschedule();
  }
  // The board variant byte; the external link device is fitted wherever the terminal's serial
  // port may use it, that is on every variant but 1.
  void use_variant(uint8_t variant) {
    fixture.flash->data()[FLASH_VARIANT_BYTE] = variant;
    board().link.set_fitted(variant != 1);
  }
  Bytes sent(Wire w) {
    Bytes out;
    auto take = [&](const auto& log) { for (auto& b : log) out.push_back(b.value); };
    if (w == Wire::Uart0) take(board().uart0.sent());
    else if (w == Wire::Uart1) take(board().uart1.sent());
    else take(board().link.sent());
    return out;
  }
  void receive(Wire w, const Bytes& bytes, uint64_t from_now_ms = 0) {
    uint64_t at = board().now() + from_now_ms * 1000000;
    if (w == Wire::Uart0) board().uart0.receive(bytes, at);
    else if (w == Wire::Uart1) board().uart1.receive(bytes, at);
    else board().link.receive(bytes, at);
    board().reschedule();
  }

  Moments moments;  // outlives the board, which points to it
  BoardFixture fixture;
};

}  // namespace test
