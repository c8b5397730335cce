// The command module as a C program links it: alone, with its board's calls beside it
// (c_program/). A tag read through that program gives the bytes the application's tag check
// reads through the firmware.
#include <gtest/gtest.h>
#include <cstdio>
#include <set>
#include <sstream>
#include "app/main.h"
#include "card/tag_key.h"
#include "card_fixture.h"
#include "scratch_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Call {
  std::string command;
  int status;
  Bytes stored;
};

// The program's lines: command, status byte, stored bytes, in hex.
std::vector<Call> run_tag_reader(const std::string& dump, const uint8_t (&key)[6]) {
  std::string command = std::string(CARDCMD_TAG_READER) + " " + dump + " ";
  for (uint8_t b : key) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", b);
    command += hex;
  }
  FILE* out = popen(command.c_str(), "r");
  EXPECT_NE(out, nullptr);
  std::string text;
  for (int c; out && (c = std::fgetc(out)) != EOF;) text += char(c);
  EXPECT_EQ(out ? pclose(out) : -1, 0) << text;
  std::vector<Call> calls;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    Call call;
    fields >> call.command >> std::hex >> call.status;
    for (int byte; fields >> byte;) call.stored.push_back(uint8_t(byte));
    calls.push_back(call);
  }
  return calls;
}

// A block's text as the application keeps it: up to its first NUL, without trailing blanks.
std::string text_of(const Bytes& block, size_t size) {
  std::string text(block.begin(), block.begin() + long(size));
  text = text.substr(0, text.find('\0'));
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

class CardCommandsInC : public test::CardTest {};

TEST_F(CardCommandsInC, ATagReadGivesTheBytesOfTheApplicationsTagCheck) {
  test::ScratchDir dir("cardcmd_c");
  sim::MifareDump dump = test::box_dump();
  dump.save(dir.file("box.mfd"));
  std::vector<Call> calls = run_tag_reader(dir.file("box.mfd"), tag_key_b);

  std::vector<Bytes> blocks;
  std::set<std::string> called;
  for (const Call& c : calls) {
    called.insert(c.command);
    if (c.command == "mif_read" && blocks.size() < 3) {
      EXPECT_EQ(c.status, 0);
      blocks.push_back(c.stored);
    }
  }
  ASSERT_EQ(blocks.size(), 3u);
  for (int b = 0; b < 3; ++b) {
    const auto& block = dump.block(4 + b);
    EXPECT_EQ(blocks[b], Bytes(block.begin(), block.end()));
  }

  // The application's check of the same tag: the texts it keeps are the program's bytes.
  field().put(dump);
  char result[2];
  skdw(0, result);
  EXPECT_EQ(text_of(blocks[0], 16), sztqmc_d);
  EXPECT_EQ(text_of(blocks[1], 16), sztqbh_d);
  EXPECT_EQ(text_of(blocks[2], 8), szbox_d);
  EXPECT_STREQ(szbox_d, "000123");

  EXPECT_EQ(called, (std::set<std::string>{
                        "mif_open", "mif_close", "mif_request", "mif_anticoll", "mif_select",
                        "mif_load_key", "mif_authentication", "mif_read", "mif_write",
                        "mif_increment", "mif_decrement", "mif_transfer", "mif_restore",
                        "mif_initival", "mif_halt", "mif_readrom", "mif_writerom"}));
  auto call = [&](const std::string& command) {
    for (const Call& c : calls)
      if (c.command == command) return c;
    return Call{};
  };
  EXPECT_EQ(call("mif_request").stored, (Bytes{0x04, 0x00}));
  EXPECT_EQ(call("mif_anticoll").stored, (Bytes{0x01, 0x02, 0x03, 0x04, 0x04}));
  EXPECT_EQ(call("mif_authentication").status, 0);
  EXPECT_EQ(call("mif_write").status, 0);
  EXPECT_EQ(call("mif_initival").stored[4], 0xFE);
  EXPECT_EQ(call("mif_increment").status, 0xFD);  // key B may not change the box's values
  EXPECT_EQ(call("mif_writerom").status, 0);
  EXPECT_EQ(call("mif_readrom").stored, (Bytes{0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(call("mif_halt").status, 0);
  EXPECT_EQ(call("mif_close").status, 0);
}

}  // namespace
