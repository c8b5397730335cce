// Flash programming primitives. Each one copies the flash routines to its stack and runs them
// there with IRQ and FIQ masked and the cache and write buffer off, so that nothing is fetched
// from the image or served from a stale cache line while the chip is being addressed.
#include "store/flash.h"
#include "hw/hw.h"
#include "hw/regs.h"

uint32_t store::flash_changes;

namespace {

// The processor word that puts a code on the chip's data lines: processor bit 2i drives chip
// line i, bit 2i+1 drives chip line 8+i. Data words need no conversion (the same wiring is used
// both ways); command words do.
constexpr uint16_t bus_word(uint16_t chip) {
  uint16_t bus = 0;
  for (int i = 0; i < 16; ++i)
    if (chip & (1u << i)) bus |= uint16_t(1u << (i < 8 ? 2 * i : 2 * (i - 8) + 1));
  return bus;
}

}  // namespace

constexpr uint32_t CMD_ADDR0 = 0xAAA;  // word address 0x555
constexpr uint32_t CMD_ADDR1 = 0x554;  // word address 0x2AA
constexpr uint16_t a0xaaaa = bus_word(0xAAAA);  // first unlock cycle
constexpr uint16_t a0x5555 = bus_word(0x5555);  // second unlock cycle
constexpr uint16_t a0x8080 = bus_word(0x8080);  // erase set-up
constexpr uint16_t a0x3030 = bus_word(0x3030);  // erase the 64 KB sector addressed
constexpr uint16_t a0x5050 = bus_word(0x5050);  // erase the 4 KB small sector addressed
constexpr uint16_t a0xa0a0 = bus_word(0xA0A0);  // program one word
static_assert(a0xaaaa == 0xCCCC && a0x5555 == 0x3333 && a0x8080 == 0xC000 && a0x3030 == 0x0F00 &&
              a0x5050 == 0x3300 && a0xa0a0 == 0xCC00);

namespace {

// The loader area and the Hanzi font below the configuration page belong to the resident loader
// and the display; nothing here erases or programs them.
constexpr uint32_t kWritableStart = FLASH_CONFIG_PAGE;
// Room on the stack for the routines' copy; the image's link checks that they fit.
constexpr uint32_t kCodeCopyWords = BOXREADER_FLASH_ROUTINE_COPY_BYTES / 4;

bool writable(uint32_t address, uint32_t bytes) {
  return address >= kWritableStart && address < FLASH_SIZE && bytes <= FLASH_SIZE - address &&
         (address & 1) == 0;
}

struct EraseJob {
  uint32_t address;
  uint16_t code;
};
struct WordJob {
  uint32_t address;
  uint16_t data;
};
struct WriteJob {
  const uint8_t* source;
  uint32_t destination;
  uint32_t bytes;
  bool erase_small_sectors;
};

// The routines that run from the copy: no calls into the image (this file is compiled without
// jump tables, whose entries are absolute addresses).

// While the chip works it answers reads with a toggling status bit: two equal reads in a row
// mean it is done. The wait gives up well past the chip's longest time (word program 10 us,
// sector or block erase 25 ms at most), and a chip that has not finished by then is reset to
// read mode: the step has failed. The chip is polled after each pause of so many passes of the
// 4-cycle count-down loop (125 ns at 32 MHz): every 1.125 us for a program, every 50 us for an
// erase, which notices the end at most that late, saves the bus thousands of reads, and bounds
// the wait by the pauses alone.
struct Polling {
  uint32_t polls, pause_passes;
};
constexpr uint32_t kPassNs = 125;
constexpr Polling polling(uint32_t bound_ns, uint32_t pause_ns) {
  return {(bound_ns + pause_ns - 1) / pause_ns, pause_ns / kPassNs};
}
constexpr Polling kProgramPolling = polling(10 * 10'000, 1'125);    // 10 x 10 us
constexpr Polling kErasePolling = polling(10 * 25'000'000, 50'000);  // 10 x 25 ms
constexpr uint16_t kChipReset = bus_word(0xF0F0);

FLASH_ROUTINE bool wait_done(uint32_t address, Polling polling) {
  if (hw::flash_wait(address, polling.polls, polling.pause_passes)) return true;
  hw::flash_write(address & ~1u, kChipReset);
  return false;
}

FLASH_ROUTINE void unlock() {
  hw::flash_write(CMD_ADDR0, a0xaaaa);
  hw::flash_write(CMD_ADDR1, a0x5555);
}

FLASH_ROUTINE bool erase_at(uint32_t address, uint16_t code) {
  unlock();
  hw::flash_write(CMD_ADDR0, a0x8080);
  unlock();
  hw::flash_write(address, code);
  return wait_done(address, kErasePolling);
}

FLASH_ROUTINE bool program_at(uint32_t address, uint16_t word) {
  unlock();
  hw::flash_write(CMD_ADDR0, a0xa0a0);
  hw::flash_write(address, word);
  return wait_done(address, kProgramPolling);
}

FLASH_ROUTINE int erase_routine(void* job) {
  const auto* j = static_cast<const EraseJob*>(job);
  return erase_at(j->address, j->code) ? 0 : -1;
}

FLASH_ROUTINE int word_routine(void* job) {
  const auto* j = static_cast<const WordJob*>(job);
  if (!program_at(j->address, j->data)) return 1;
  return uint16_t(j->data - hw::flash_read(j->address));
}

FLASH_ROUTINE int write_routine(void* job) {
  const auto* j = static_cast<const WriteJob*>(job);
  uint32_t address = j->destination;
  for (uint32_t i = 0; i < j->bytes; i += 2, address += 2) {
    if (j->erase_small_sectors && (address & (FLASH_SMALL_SECTOR_SIZE - 1)) == 0 &&
        !erase_at(address, a0x5050))
      return -1;
    // Read byte by byte: the source need not be aligned. A last odd byte is paired with 0xFF,
    // which leaves the byte after it as it is.
    const uint16_t high = i + 1 < j->bytes ? j->source[i + 1] : 0xFF;
    const uint16_t word = uint16_t(j->source[i] | high << 8);
    if (!program_at(address, word)) return -1;
  }
  return 0;
}

int run_from_copy(hw::FlashRoutine routine, void* job) {
  ++store::flash_changes;
  uint32_t copy[kCodeCopyWords];
  const hw::CodeSection code = hw::flash_routine_code();
  if (code.bytes > sizeof copy) return -1;  // the build outgrew the copy buffer: never run in place
  l_memcpy(copy, code.start, code.bytes);
  const uint32_t masks = hw::irq_save_disable();
  const uint32_t syscfg = hw::SYSCFG;
  hw::SYSCFG = 0;
  const int result = hw::in_copy(routine, copy)(job);
  hw::SYSCFG = syscfg;
  hw::irq_restore(masks);
  return result;
}

// The command goes to the start of the unit that holds the address.
int erase_unit(uint32_t address, uint32_t unit, uint16_t code) {
  const uint32_t start = address & ~(unit - 1);
  if (!writable(start, unit)) return -1;
  EraseJob job{start, code};
  return run_from_copy(erase_routine, &job);
}

int program_range(const void* source, uint32_t destination, uint32_t bytes,
                  bool erase_small_sectors) {
  if (!writable(destination, bytes)) return -1;
  if (bytes == 0) return 0;
  WriteJob job{static_cast<const uint8_t*>(source), destination, bytes, erase_small_sectors};
  return run_from_copy(write_routine, &job);
}

}  // namespace

int flash_block_erase(uint32_t sector_address) {
  return erase_unit(sector_address, FLASH_SECTOR_SIZE, a0x3030);
}

int setor_erase(uint32_t small_sector_address) {
  return erase_unit(small_sector_address, FLASH_SMALL_SECTOR_SIZE, a0x5050);
}

uint16_t word_program(uint16_t data, uint32_t address) {
  if (!writable(address, 2)) return 1;  // not a word this layer may program: nothing done
  WordJob job{address, data};
  return uint16_t(run_from_copy(word_routine, &job));
}

int block_write(const void* source, uint32_t destination, uint32_t bytes) {
  return program_range(source, destination, bytes, false);
}

int block_program(const void* source, uint32_t destination, uint32_t bytes) {
  return program_range(source, destination, bytes, true);
}

void l_memcpy(void* destination, const void* source, uint32_t bytes) {
  auto* to = static_cast<uint32_t*>(destination);
  const auto* from = static_cast<const uint32_t*>(source);
  for (uint32_t n = bytes / 4; n > 0; --n) *to++ = *from++;
}
