// The firmware's register map and the board agree: every register the map names is on the
// board under the same name at the same address.
#include <gtest/gtest.h>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "board_fixture.h"
#include "hw/regs.h"

namespace {

// A register as the firmware sees it: the name to look up on the board and the address to compare
// with.
struct Named {
  std::string name;
  uint32_t addr;
};

// The name is the identifier itself turned into text, so the two can't drift apart, and a register
// removed from the map stops the build here.
#define REG(r) Named{#r, hw::r.addr}
// One entry stands for two registers: UART(ULCON) gives "ULCON0" with the address from UART0 and
// "ULCON1" with the one from UART1.
#define UART(r) Named{#r "0", hw::UART0.r.addr}, Named{#r "1", hw::UART1.r.addr}

const std::vector<Named> kFirmwareMap = {
    REG(SYSCFG),    REG(NCACHBE0), REG(NCACHBE1),  REG(PLLCON),    REG(CLKCON),    REG(CLKSLOW),
    REG(LOCKTIME),  REG(INTCON),   REG(INTPND),    REG(INTMOD),    REG(INTMSK),    REG(I_ISPC),
    REG(F_ISPC),    REG(PCONA),    REG(PDATA),     REG(PCONB),     REG(PDATB),     REG(PCONC),
    REG(PDATC),     REG(PUPC),     REG(PCOND),     REG(PDATD),     REG(PUPD),      REG(PCONE),
    REG(PDATE),     REG(PUPE),     REG(PCONF),     REG(PDATF),     REG(PUPF),      REG(PCONG),
    REG(PDATG),     REG(PUPG),     REG(SPUCR),     REG(EXTINT),    REG(EXTINTPND), REG(WTCON),
    REG(WTDAT),     REG(WTCNT),    REG(TCFG0),     REG(TCFG1),     REG(TCON),      REG(TCNTB0),
    REG(TCMPB0),    REG(TCNTO0),   REG(TCNTB1),    REG(TCMPB1),    REG(TCNTO1),    REG(TCNTB4),
    REG(TCMPB4),    REG(TCNTO4),   REG(ADCCON),    REG(RTCCON),    REG(BCDSEC),    REG(BCDMIN),
    REG(BCDHOUR),   REG(BCDDATE),  REG(BCDDAY),    REG(BCDMON),    REG(BCDYEAR),   REG(TICNT),
    REG(LCDCON1),   REG(LCDCON2),  REG(LCDSADDR1), REG(LCDSADDR2), REG(LCDSADDR3), REG(LCDCON3),
    REG(LINK_DATA), UART(ULCON),   UART(UCON),     UART(UFCON),    UART(UMCON),    UART(UTRSTAT),
    UART(UERSTAT),  UART(UFSTAT),  UART(UTXH),     UART(URXH),     UART(UBRDIV),
};
// Counts the UART entries above, not the registers they expand to, which are twice as many. Raise
// it together with the list.
constexpr size_t kUartRegisters = 10;
// A register added to the UART set must be added above too.
static_assert(sizeof(hw::UartRegs) == kUartRegisters * sizeof(hw::Reg));

// The names the map declares at a fixed address (NAME{0x...}), read from its source.
std::set<std::string> declared_in_map() {
  // A file that can't be opened leaves the text empty and so the set too; the caller has to check
  // for that.
  std::ifstream in(BOXREADER_REGISTER_MAP);
  std::stringstream text;
  text << in.rdbuf();
  std::string source = text.str();
  std::set<std::string> names;
  // The brace must follow the name directly: "ABC{0x10}" gives ABC, "ABC {0x10}" gives nothing.
  std::regex declaration(R"(\b([A-Z][A-Z0-9_]*)\{0x[0-9A-Fa-f]+\})");
  // The iterator points into source, which therefore has to be a named string that outlives the
  // loop.
  for (std::sregex_iterator it(source.begin(), source.end(), declaration), end; it != end; ++it)
    names.insert((*it)[1]);
  return names;
}

TEST(RegisterMap, EveryRegisterTheFirmwareNamesIsOnTheBoardAtItsAddress) {
  test::BoardFixture fixture;
  std::set<uint32_t> addresses;
  // Two registers at one address would make an access ambiguous, so the board itself is checked
  // first.
  for (const sim::Register& r : fixture.board->regs.all())
    EXPECT_TRUE(addresses.insert(r.addr).second) << r.name << " shares its address";
  for (const Named& r : kFirmwareMap) {
    const sim::Register* on_board = fixture.board->regs.find(r.name);
    // Recorded without stopping, so that one run lists every register that differs.
    if (!on_board) {
      ADD_FAILURE() << r.name << " is not on the board";
      continue;
    }
    if (on_board->addr != r.addr)
      ADD_FAILURE() << r.name << " is at 0x" << std::hex << on_board->addr
                    << " on the board, at 0x" << r.addr << " in the firmware's map";
  }
}

// Works in one direction only: a declared name that isn't listed fails, while listed names without
// such a declaration are accepted.
TEST(RegisterMap, TheListAboveHoldsEveryRegisterOfTheMap) {
  std::set<std::string> listed;
  for (const Named& r : kFirmwareMap) listed.insert(r.name);
  std::set<std::string> declared = declared_in_map();
  // Without this an unreadable file would pass, as the loop below would have nothing to check.
  ASSERT_FALSE(declared.empty()) << "no register declarations found in " << BOXREADER_REGISTER_MAP;
  for (const std::string& name : declared)
    EXPECT_TRUE(listed.count(name)) << name << " is not in the list";
}

}  // namespace
