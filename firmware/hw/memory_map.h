// Where things are on the board: the flash areas, the RAM the firmware shares with the resident
// loader, and the interrupt sources with their slot in the loader's table and their bit in the
// controller. Facts only, no access: the firmware, the simulated board, the host programs, the
// tests and the benchmarks all take them from here.
#pragma once
#include <cstdint>

// The NOR flash, mapped at address 0: offsets and areas.
inline constexpr uint32_t FLASH_SIZE = 0x800000;
inline constexpr uint32_t FLASH_SECTOR_SIZE = 0x10000;       // a block erase
inline constexpr uint32_t FLASH_SMALL_SECTOR_SIZE = 0x1000;  // a sector erase
// In the resident loader's flash: how the serial links are wired (see io/comex.h).
inline constexpr uint32_t FLASH_VARIANT_BYTE = 0x14;
// The GB2312 16 x 16 font as tools/fontgen.py lays it out, then the circular pages of the
// setting records and of the parameter image.
inline constexpr uint32_t FLASH_HANZI_FONT = 0x030000;
inline constexpr uint32_t FLASH_CONFIG_PAGE = 0x180000;
inline constexpr uint32_t FLASH_PARAM_PAGE = 0x181000;
// The file store: two images of its allocation table, the log, then the data blocks to the end.
inline constexpr uint32_t FLASH_FAT_A = 0x1D0000;
inline constexpr uint32_t FLASH_FAT_B = 0x1E0000;
inline constexpr uint32_t FLASH_LOG = 0x1F0000;
inline constexpr uint32_t FLASH_DATA = 0x200000;

// RAM, where the loader places the image. At its top the interrupt pointer table, just below it
// the bytes a restart does not clear.
inline constexpr uint32_t RAM_BASE = 0x02000000, RAM_SIZE = 0x80000;
inline constexpr uint32_t RAM_RETAINED = 0x0207FD00, RAM_RETAINED_SIZE = 512;
inline constexpr uint32_t RAM_VECTORS = 0x0207FF00, RAM_VECTORS_SIZE = 0x100;

namespace hw {

// The interrupt sources by their bit in INTPND, INTMSK and I_ISPC; the higher the bit, the
// higher the priority.
enum class Irq : uint8_t {
  Adc, Rtc, UartTx1, UartTx0, Sio, Iic, UartRx1, UartRx0, Timer5, Timer4, Timer3, Timer2,
  Timer1, Timer0, UartError, Watchdog, Bdma1, Bdma0, Zdma1, Zdma0, Tick, Eint4567, Eint3,
  Eint2, Eint1, Eint0
};
inline constexpr int kIrqSources = 26;
inline constexpr uint32_t kIrqGlobalMask = 1u << kIrqSources;  // INTMSK: masks every source

constexpr uint32_t irq_bit(Irq source) { return 1u << uint32_t(source); }
// The table slot the loader's IRQ vector jumps through for the source.
constexpr uint32_t irq_slot(Irq source) { return RAM_VECTORS + 0x20 + 4 * uint32_t(source); }

// The exceptions whose loader vectors jump through the table's first slots, by slot number.
enum class Fault : uint8_t { Undefined = 1, Swi = 2, Prefetch = 3, Data = 4 };
constexpr uint32_t fault_slot(Fault kind) { return RAM_VECTORS + 4 * uint32_t(kind); }

}  // namespace hw
