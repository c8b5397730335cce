// A power cut at every step of a page save: the next start reads the last complete record, or
// none when the cut fell after the page's erase.
#include <gtest/gtest.h>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>
#include "restartable.h"
#include "store/config.h"
#include "term/termsvc.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One kind of page: how a record is saved and read back, and record number n's contents.
struct PageKind {
  const char* name;
  uint32_t page;
  std::function<void(int n)> save;
  std::function<std::optional<Bytes>()> read;
};

Bytes setting(int n) {
  Bytes r(CONFIG_RECORD_SIZE, uint8_t(0x40 + n));
  r[0] = 0xA5;  // as Config_inf_write marks it
  r[1] = 0x5A;
  return r;
}

Bytes image(int n) {  // mostly 0xFF, as the terminal's parameter image is
  Bytes r(PARAM_SIZE, 0xFF);
  r[16] = uint8_t(n);
  r[200] = uint8_t(n + 1);
  return r;
}

const PageKind kSettings{
    "setting record", FLASH_CONFIG_PAGE,
    [](int n) {
      Bytes r = setting(n);
      Config_inf_write(r.data());
    },
    []() -> std::optional<Bytes> {
      Bytes r(CONFIG_RECORD_SIZE);
      if (Config_inf_read(r.data()) != 0) return std::nullopt;
      return r;
    }};

const PageKind kParameters{
    "parameter image", FLASH_PARAM_PAGE,
    [](int n) { save_page_circle(image(n).data(), PARAM_SIZE, FLASH_PARAM_PAGE); },
    []() -> std::optional<Bytes> {
      Bytes r(PARAM_SIZE);
      if (read_page_circle(r.data(), PARAM_SIZE, FLASH_PARAM_PAGE) != 0) return std::nullopt;
      return r;
    }};

Bytes contents(const PageKind& kind, int n) { return &kind == &kSettings ? setting(n) : image(n); }

}  // namespace

TEST(PageSavePowerCut, EveryStepLeavesTheLastCompleteRecordOrNone) {
  struct Case { const PageKind& kind; int saved_before; bool erases_first; } cases[] = {
      {kSettings, 0, true}, {kSettings, 5, false}, {kSettings, 64, true},
      {kParameters, 0, true}, {kParameters, 2, false}, {kParameters, 4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind.name) + " after " + std::to_string(c.saved_before));
    test::Restartable terminal;
    for (int n = 1; n <= c.saved_before; ++n) c.kind.save(n);
    std::array<uint8_t, 4096> page;
    uint8_t* flash_page = terminal.flash->data() + c.kind.page;
    std::memcpy(page.data(), flash_page, page.size());

    const int next = c.saved_before + 1;
    terminal.boot();
    c.kind.save(next);
    const uint64_t steps = terminal.board->flash.steps();
    ASSERT_EQ(c.kind.read(), contents(c.kind, next));

    const std::optional<Bytes> before =
        c.erases_first ? std::nullopt : std::optional<Bytes>(contents(c.kind, c.saved_before));
    for (uint64_t cut = 1; cut <= steps; ++cut) {
      std::memcpy(flash_page, page.data(), page.size());
      terminal.boot().flash.cut_power_after(cut);
      try {
        c.kind.save(next);
        ADD_FAILURE() << "no power cut at step " << cut;
      } catch (const sim::Stop& stop) {
        ASSERT_EQ(stop.reason, sim::Stop::PowerCut);
      }
      terminal.boot();
      ASSERT_EQ(c.kind.read(), before) << "cut at step " << cut << " of " << steps;
      c.kind.save(next);  // and the page takes the next save
      ASSERT_EQ(c.kind.read(), contents(c.kind, next)) << "cut at step " << cut;
    }
  }
}
