#include "sim/board/board.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include "sim/board/clocked.h"
#include "sim/board/cycle_model.h"
#include "sim/common/hex.h"

namespace sim {

namespace {
constexpr uint32_t kCacheTags = 0x10002000, kCacheTagsEnd = 0x10002000 + 2560 * 16;
// CLKCON: the power modes, and the clock gates of the UARTs.
constexpr Field kStop{"STOP", 0}, kIdle{"IDLE", 2};
constexpr Field kUart0Clock{"UART0", 8}, kUart1Clock{"UART1", 9};

}  // namespace

Board* current_board = nullptr;
void no_board() { throw std::logic_error("no simulated board in this process"); }
void set_board(Board* b) { current_board = b; }

Board::Board(Persistent& persistent, FlashImage& flash_image)
    : intc(regs),
      ports(regs),
      lcd(regs, [this](uint32_t a) { return ram_read32(a); }),
      flash(flash_image, persistent.now_ns),
      timers(regs, intc, persistent.now_ns, [this] { return mclk(); }),
      watchdog(regs, intc, persistent.now_ns, [this] { return mclk(); },
               [this] { stop(Stop::Restart, "watchdog reset"); }),
      rtc(regs, intc, persistent),
      keypad(regs, ports, intc),
      beeper(ports, timers, persistent.now_ns),
      rc531(ports, persistent.now_ns),
      uart0(regs, 0, persistent.now_ns, [this] { return mclk(); },
            [this] { return bool(clkcon_->get(kUart0Clock)); }),
      uart1(regs, 1, persistent.now_ns, [this] { return mclk(); },
            [this] { return bool(clkcon_->get(kUart1Clock)); }),
      link(regs, ports, persistent.now_ns),
      persistent_(persistent),
      flash_image_(flash_image) {
  add_system_registers();
  for (Device* d : std::initializer_list<Device*>{&timers, &watchdog, &rtc, &uart0, &uart1})
    add_device(*d);
  for (Register& r : regs.all()) map_[r.addr] = &r;
  set_board(this);
}

Board::~Board() {
  if (current_board == this) set_board(nullptr);
}

void Board::add_system_registers() {
  regs.add({0x01C00000, "SYSCFG", 0x01});
  regs.add({0x01C00004, "NCACHBE0", 0});
  regs.add({0x01C00008, "NCACHBE1", 0});
  pllcon_ = &regs.add({0x01D80000, "PLLCON", 0x38080,
                       {{"SDIV", 0, 2}, reserved(2, 2), {"PDIV", 4, 6}, reserved(10, 2),
                        {"MDIV", 12, 8}, reserved(20, 12)}});
  clkcon_ = &regs.add({0x01D80004, "CLKCON", 0x7FF8,
                       {kStop, {"SL_IDLE", 1}, kIdle, {"PWMTIMER", 3}, {"ZDMA", 4}, {"SIO", 5},
                        {"LCDC", 6}, {"BDMA", 7}, kUart0Clock, kUart1Clock, {"GPIO", 10},
                        {"RTC", 11}, {"ADC", 12}, {"IIC", 13}, {"IIS", 14}, reserved(15, 17)}},
                      {.write = [this](Register& r, uint32_t) {
                        // STOP: every clock halts until a wake-up interrupt; IDLE: the CPU
                        // sleeps until the next interrupt.
                        if (r.get(kStop)) stop_mode();
                        else if (r.get(kIdle)) idle();
                      }});
  regs.add({0x01D80008, "CLKSLOW", 0x9});
  regs.add({0x01D8000C, "LOCKTIME", 0xFFF});
  regs.add({0x01D40000, "ADCCON", 0x20});
}

Register* Board::find(uint32_t addr) {
  Found& f = found_[(addr >> 2) % found_.size()];
  if (f.addr != addr) {
    const auto it = map_.find(addr);
    f = {addr, it == map_.end() ? nullptr : it->second};
  }
  return f.reg;
}

uint32_t Board::read(uint32_t addr, unsigned bytes) {
  persistent_.now_ns += kBusAccessNs;
  uint32_t v = 0;
  if (Register* r = find(addr & ~3u)) {
    v = r->bus_read() >> (8 * (addr & 3));
  } else if (addr >= kCacheTags && addr < kCacheTagsEnd) {
    v = 0;
  } else {
    throw std::logic_error("read of unmapped bus address " + hex(addr));
  }
  after_access();
  return bytes == 4 ? v : v & ((1u << (8 * bytes)) - 1);
}

void Board::write(uint32_t addr, uint32_t value, unsigned bytes) {
  persistent_.now_ns += kBusAccessNs;
  next_due_ = 0;
  if (Register* r = find(addr & ~3u)) {
    if (bytes < 4) {  // narrow writes replace their lane of the register
      unsigned shift = 8 * (addr & 3);
      uint32_t lane = ((1u << (8 * bytes)) - 1) << shift;
      value = (r->value & ~lane) | ((value << shift) & lane);
    }
    r->bus_write(value);
  } else if (addr >= kCacheTags && addr < kCacheTagsEnd) {
    // cache tag invalidation: the model has no cache
  } else {
    throw std::logic_error("write of unmapped bus address " + hex(addr));
  }
  after_access();
}

void Board::wait_until(uint32_t addr, uint32_t mask, uint32_t value) {
  for (;;) {
    if ((read(addr, 4) & mask) == value) return;
    uint64_t pass = kBusAccessNs + cycles_ns(kPollPassCycles, mclk());
    advance(pass - kBusAccessNs);
    // An event that ran since the read may have changed the register already.
    if (!steady(addr) || (peek(addr) & mask) == value || (!irq_masked() && intc.deliverable() >= 0))
      continue;
    uint64_t next = next_event();
    if (next == kNever) stop(Stop::Hang, "the CPU polls a register nothing will change");
    if (next > now()) persistent_.now_ns += (next - now()) / pass * pass;
  }
}

bool Board::flash_wait(uint32_t offset, uint32_t polls, uint64_t pause_passes) {
  for (uint32_t n = polls; n > 0; --n) {
    const uint64_t pass = count_down_ns(pause_passes) + 2 * kBusAccessNs;
    const uint64_t end = flash.busy_until();  // 0: idle
    // Passes whose reads both fall before the chip's end and before the next event read two
    // toggled status words (two reads a pass keep the toggle's phase): skipped at once.
    const uint64_t change = std::min(next_due_, end);
    if (change > now() + pass) {
      const uint64_t skipped = std::min<uint64_t>(n, (change - now() - 1) / pass);
      persistent_.now_ns += skipped * pass;
      n -= uint32_t(skipped);
      if (n == 0) return false;
    }
    // A pass whose first read falls at or after the chip's end, with no event before its
    // second, reads the new contents twice.
    if (end != 0 && now() + pass - kBusAccessNs >= end && next_due_ > now() + pass) {
      persistent_.now_ns += pass;
      flash.settle();
      after_access();
      return true;
    }
    count_down(pause_passes);
    if (flash_read(offset) == flash_read(offset)) return true;
  }
  return false;
}

uint32_t Board::map_ram(const void* host, uint32_t size) {
  auto* p = static_cast<const uint8_t*>(host);
  for (auto& w : ram_)
    if (w.host == p && w.size == size) return w.bus;
  uint32_t bus = next_ram_;
  next_ram_ += (size + 15) & ~15u;
  ram_.push_back({p, bus, size});
  return bus;
}

void Board::map_ram_at(const void* host, uint32_t bus, uint32_t size) {
  ram_.push_back({static_cast<const uint8_t*>(host), bus, size});
}

uint32_t Board::ram_read32(uint32_t addr) const {
  for (auto& w : ram_)
    if (addr >= w.bus && addr + 4 <= w.bus + w.size) {
      uint32_t v;
      std::memcpy(&v, w.host + (addr - w.bus), 4);
      return v;
    }
  return 0;
}

void Board::set_masks(bool irq, bool fiq) {
  irq_masked_ = irq;
  fiq_masked_ = fiq;
  if (!irq) deliver();
}

void Board::set_vector(uint32_t slot_addr, Handler h) { vectors_[slot_addr] = h; }

Board::Handler Board::vector(uint32_t slot_addr) const {
  auto it = vectors_.find(slot_addr);
  return it == vectors_.end() ? nullptr : it->second;
}

void Board::advance(uint64_t ns) {
  next_due_ = 0;  // the caller may have changed a device's schedule from outside the bus
  pass_time(ns);
}

void Board::run_events_until(uint64_t t) {
  // Reads change no device's schedule, so between writes the next event time is kept.
  if (in_events_ || t < next_due_) return;
  in_events_ = true;
  for (;;) {
    Device* next = nullptr;
    uint64_t when = kNever;
    for (Device* d : devices_) {
      uint64_t e = d->next_event();
      if (e < when) { when = e; next = d; }
    }
    next_due_ = when;
    if (!next || when > t) break;
    persistent_.now_ns = std::max(now(), when);
    next->on_time(now());
    // A request raised now is taken now, also in the middle of a busy wait. The handler's own
    // bus accesses run the events that fall while it runs (a sleep lasts seconds).
    in_events_ = false;
    deliver();
    in_events_ = true;
  }
  in_events_ = false;
}

void Board::deliver() {
  if (core_) return;  // an emulated core takes its interrupts itself
  while (!irq_masked_) {
    int source = intc.deliverable();
    if (source < 0) return;
    Handler h = vector(hw::irq_slot(hw::Irq(source)));
    if (!h) throw std::logic_error("interrupt " + std::to_string(source) + " has no handler");
    // The handler runs in IRQ mode with IRQ masked and returns to the interrupted flow.
    uint32_t saved = mode_, saved_spsr = saved_mode_;
    saved_mode_ = mode_;
    mode_ = mode::kIrq;
    irq_masked_ = true;
    clkcon_->value &= ~0x4u;  // an interrupt ends IDLE
    h();
    irq_masked_ = false;
    mode_ = saved;
    saved_mode_ = saved_spsr;
  }
}

uint64_t Board::next_event() const {
  uint64_t when = kNever;
  for (Device* d : devices_) when = std::min(when, d->next_event());
  return when;
}

void Board::idle() {
  if (on_device_event && lcd.frame() != shown_) {  // the firmware draws, then waits
    shown_ = lcd.frame();
    device_event("screen update");
  }
  if (on_idle) on_idle();
  next_due_ = 0;
  while (clkcon_->value & 0x4) {
    if (!irq_masked() && intc.deliverable() >= 0) {
      clkcon_->value &= ~0x4u;  // an interrupt ends IDLE
      deliver();
      break;
    }
    uint64_t when = next_event();
    if (when == kNever) stop(Stop::Hang, "the CPU idles with nothing left to wake it");
    run_events_until(when);
    deliver();
  }
}

void Board::stop_mode() {
  // Only what lies outside the chip goes on: the keypad's stimulus and the RTC's time of day.
  // External interrupts 3 to 7 wake the chip whatever the interrupt mask says.
  uint64_t from = now();
  device_event("sleep");
  auto woken = [this] { return intc.pending() & (hw::irq_bit(hw::Irq::Eint3) | hw::irq_bit(hw::Irq::Eint4567)); };
  while (!woken()) {
    Device* next = nullptr;
    uint64_t when = kNever;
    for (Device* d : devices_)
      if (d->runs_in_stop() && d->next_event() < when) { when = d->next_event(); next = d; }
    if (!next) stop(Stop::Hang, "stopped with nothing left to wake it");
    persistent_.now_ns = std::max(now(), when);
    next->on_time(now());
  }
  next_due_ = 0;
  for (Device* d : devices_)
    if (!d->runs_in_stop()) d->slept(now() - from);
  clkcon_->value &= ~0x7u;
  device_event("wake");
  deliver();
}

void Board::watch_devices(std::function<void(const char* what)> sink) {
  on_device_event = std::move(sink);
  if (!on_device_event) {
    keypad.on_change = nullptr;
    rc531.field().on_power = nullptr;
    flash.observe_steps(nullptr);
    return;
  }
  keypad.on_change = [this](uint32_t before, uint32_t after) {
    device_event(after & ~before ? "key down" : "key up");
  };
  rc531.field().on_power = [this](bool on) { device_event(on ? "tag field on" : "tag field off"); };
  flash.observe_steps([this](uint64_t, bool erase) { device_event(erase ? "flash erase" : "flash program"); });
  shown_ = lcd.frame();
}

void Board::raise_fault(Fault kind, uint32_t link) {
  if (core_) {
    clkcon_->value &= ~0x4u;  // the core leaves IDLE for the exception
    core_->raise_fault(kind, link);
    return;
  }
  static constexpr uint32_t kModes[] = {0, mode::kUndefined, mode::kSupervisor, mode::kAbort,
                                        mode::kAbort};
  Handler h = vector(hw::fault_slot(kind));
  if (!h) throw std::logic_error("exception vector without a handler");
  saved_mode_ = mode_;
  mode_ = kModes[int(kind)];
  fault_link_ = link;
  irq_masked_ = true;
  h();  // the fault handler does not return
  throw std::logic_error("the fault handler returned");
}

void Board::stop(Stop::Reason reason, std::string detail) { throw Stop{reason, std::move(detail)}; }

}  // namespace sim
