// The simulated board: bus, virtual clock, processor state and the devices. Firmware register
// sequences run unchanged against it through the host back end of the hardware seam.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>
#include "hw/memory_map.h"
#include "sim/devices/beeper.h"
#include "sim/board/clocked.h"
#include "sim/board/cycle_model.h"
#include "sim/board/device.h"
#include "sim/devices/flash_image.h"
#include "sim/devices/intc.h"
#include "sim/devices/keypad.h"
#include "sim/devices/lcd.h"
#include "sim/devices/link_device.h"
#include "sim/devices/nor_flash.h"
#include "sim/board/persistent.h"
#include "sim/devices/ports.h"
#include "sim/devices/pwm_timers.h"
#include "sim/devices/rc531.h"
#include "sim/board/registers.h"
#include "sim/devices/rtc.h"
#include "sim/board/stop.h"
#include "sim/devices/uart.h"
#include "sim/devices/watchdog.h"

namespace sim {


// Processor modes as the status register holds them.
namespace mode {
inline constexpr uint32_t kIrq = 0x12, kSupervisor = 0x13, kAbort = 0x17, kUndefined = 0x1B,
                          kSystem = 0x1F;
}

using hw::Fault;

// An emulated processor running the firmware image. It takes interrupt requests itself, at its
// next instruction boundary, so the board only asks it whether IRQ is masked and hands it the
// exceptions a script raises.
class ExternalCore {
 public:
  virtual ~ExternalCore() = default;
  virtual bool irq_masked() const = 0;
  virtual void raise_fault(Fault kind, uint32_t link) = 0;  // taken at the next instruction
};

class Board {
 public:
  using Handler = void (*)();
  Board(Persistent& persistent, FlashImage& flash);
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // Virtual time in nanoseconds.
  uint64_t now() const { return persistent_.now_ns; }
  const uint64_t& clock() const { return persistent_.now_ns; }
  void advance(uint64_t ns);      // lets time pass with the CPU busy
  void elapse(uint64_t ns) {      // the same for an emulated core, between its bus accesses
    persistent_.now_ns += ns;
    after_access();
  }
  uint64_t next_event() const;    // the earliest time a device needs attention
  void add_device(Device& d) {
    devices_.push_back(&d);
    reschedule();
  }
  void reschedule() { next_due_ = 0; }  // a device's schedule changed outside a bus access

  // Bus.
  uint32_t read(uint32_t addr, unsigned bytes);
  void write(uint32_t addr, uint32_t value, unsigned bytes);
  bool steady(uint32_t addr) {
    Register* r = find(addr & ~3u);
    return r && r->steady;
  }
  uint32_t peek(uint32_t addr) { return find(addr & ~3u)->peek(); }  // a steady register now
  // The host build's poll until the register, masked, reads value: each pass costs what the
  // image's loop costs, and the passes that cannot see a change are skipped up to the next event.
  void wait_until(uint32_t addr, uint32_t mask, uint32_t value);
  // The flash chip's bus cycles, inline: the flash routines make them by the ten thousand.
  uint16_t flash_read(uint32_t offset) {
    persistent_.now_ns += kBusAccessNs;
    const uint16_t v = flash.read(offset);
    after_access();
    return v;
  }
  void flash_write(uint32_t offset, uint16_t value) {
    persistent_.now_ns += kBusAccessNs;
    flash.write(offset, value);
    after_access();
  }
  // The host build's wait for the chip: at most polls passes of a pause and two reads of the
  // word at offset, until the two agree; whether they did. Passes that end before the next
  // event cannot see the chip end its step, and are skipped at once.
  bool flash_wait(uint32_t offset, uint32_t polls, uint64_t pause_passes);
  const uint8_t* flash_contents() const { return flash_image_.data(); }  // as they are now
  // A register's value without the side effects of a read; false where no register is.
  bool debug_peek(uint32_t addr, uint32_t& value) {
    Register* r = find(addr & ~3u);
    if (r) value = r->peek();
    return r;
  }
  const uint8_t* flash_data() {  // the contents as memory, with the chip's last step ended
    flash.settle();
    return flash_image_.data();
  }
  // Time of the image's count-down loops: spin's runs passes + 1 times, the flash pause's passes.
  // Only the firmware counts down, between its bus accesses: the schedules it knows still hold.
  void count_down(uint64_t passes) { pass_time(count_down_ns(passes)); }
  void spin(uint32_t passes) { count_down(uint64_t(passes) + 1); }
  uint32_t map_ram(const void* host, uint32_t size);  // bus address of firmware memory
  void map_ram_at(const void* host, uint32_t bus, uint32_t size);  // an emulated core's RAM
  uint32_t ram_read32(uint32_t addr) const;

  // Processor: the host build's firmware runs in this process, unless an emulated core runs it.
  void attach(ExternalCore* core) { core_ = core; }
  bool irq_masked() const { return core_ ? core_->irq_masked() : irq_masked_; }
  bool fiq_masked() const { return fiq_masked_; }
  void set_masks(bool irq, bool fiq);
  uint32_t cpu_mode() const { return mode_; }
  uint32_t saved_mode() const { return saved_mode_; }
  uint32_t fault_link() const { return fault_link_; }
  void set_vector(uint32_t slot_addr, Handler h);
  Handler vector(uint32_t slot_addr) const;
  // Enters the handler as the loader's vector does; the host build's handler does not return.
  void raise_fault(Fault kind, uint32_t link);
  [[noreturn]] void stop(Stop::Reason reason, std::string detail = {});
  uint8_t* retained_ram() { return persistent_.retained_ram; }
  Persistent& persistent() { return persistent_; }

  // Called when the CPU enters IDLE, before it sleeps: the runner feeds its script here.
  std::function<void()> on_idle;
  // Tells sink what the devices do that a user would see (for a trace): keys down and up,
  // screen updates, flash programs and erases, the tag field on and off, sleep and wake.
  void watch_devices(std::function<void(const char* what)> sink);

  RegisterBlock regs;
  Intc intc;
  Ports ports;
  Lcd lcd;
  NorFlash flash;
  PwmTimers timers;
  Watchdog watchdog;
  Rtc rtc;
  Keypad keypad;
  Beeper beeper;
  Rc531 rc531;  // the contactless reader and its antenna field
  Uart uart0, uart1;
  LinkDevice link;  // the external link device on the memory bus

  uint64_t mclk() const {
    if (pllcon_->value != mclk_pllcon_) {
      mclk_pllcon_ = pllcon_->value;
      mclk_ = mclk_from_pllcon(mclk_pllcon_);
    }
    return mclk_;
  }
  bool backlight() const { return ports.out(Ports::C, 9); }
  bool stopped() const { return clkcon_->value & 0x1; }  // in stop mode, every clock halted

 private:
  Register* find(uint32_t addr);
  // Runs on every bus access, so the common case (no event due, no interrupt to take) returns
  // at once.
  void after_access() {
    if (now() >= next_due_) run_events_until(now());
    if (!core_ && !irq_masked_) deliver();
  }
  uint64_t count_down_ns(uint64_t passes) {
    const uint64_t m = mclk();
    if (passes != pause_passes_ || m != pause_mclk_) {  // the firmware pauses the same again and again
      pause_passes_ = passes;
      pause_mclk_ = m;
      pause_ns_ = cycles_ns(passes * kSpinPassCycles, m);
    }
    return pause_ns_;
  }
  void pass_time(uint64_t ns) {
    const uint64_t target = now() + ns;
    if (target >= next_due_) run_events_until(target);
    persistent_.now_ns = std::max(now(), target);
    after_access();
  }
  void deliver();
  void device_event(const char* what) {
    if (on_device_event) on_device_event(what);
  }
  void run_events_until(uint64_t t);
  void idle();
  void stop_mode();
  void add_system_registers();

  Persistent& persistent_;
  FlashImage& flash_image_;
  std::vector<Device*> devices_;
  ExternalCore* core_ = nullptr;
  std::unordered_map<uint32_t, Register*> map_;
  // The registers found lately, by address: polling loops read one register again and again,
  // the clock's reads go through seven in turn.
  struct Found {
    uint32_t addr = ~0u;
    Register* reg = nullptr;
  };
  std::array<Found, 64> found_{};
  struct RamWindow { const uint8_t* host; uint32_t bus; uint32_t size; };
  std::vector<RamWindow> ram_;
  uint32_t next_ram_ = 0x02040000;
  std::unordered_map<uint32_t, Handler> vectors_;
  bool irq_masked_ = true, fiq_masked_ = true, in_events_ = false;
  uint32_t mode_ = mode::kSystem, saved_mode_ = mode::kSystem, fault_link_ = 0;
  Register* clkcon_ = nullptr;
  Register* pllcon_ = nullptr;
  uint64_t next_due_ = 0;  // no device event before this; 0 = to be worked out again
  mutable uint32_t mclk_pllcon_ = ~0u;
  mutable uint64_t mclk_ = 0;
  uint64_t pause_passes_ = ~0ull, pause_mclk_ = 0, pause_ns_ = 0;
  std::function<void(const char* what)> on_device_event;
  Lcd::Frame shown_{};  // the screen at the last idle, for the screen updates of a trace
};

// The board of this process, for the host back end of the hardware seam.
extern Board* current_board;
[[noreturn]] void no_board();
inline Board& board() {
  if (!current_board) no_board();
  return *current_board;
}
void set_board(Board* b);

}  // namespace sim
