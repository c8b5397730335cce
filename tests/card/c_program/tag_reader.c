// A program in C that links the Mifare command module alone, with its board's calls supplied
// beside it. It reads a meter-box tag as the terminal's tag check does (sector 1 with key B,
// blocks 4 to 6) and then calls every other command once, printing one line per call: the
// command, its status byte and the bytes it stored, in hex.
//
//   tag_reader DUMP KEY_B      DUMP: the tag's Mifare Classic 1K dump; KEY_B: 12 hex digits
#include <stdio.h>
#include <string.h>
#include "card/cardcmd.h"
#include "reader_board.h"

static void report(const char* command, uint8_t status, const uint8_t* bytes, size_t count) {
  printf("%s %02X", command, status);
  for (size_t i = 0; i < count; ++i) printf(" %02X", bytes[i]);
  printf("\n");
}

static int parse_key(const char* hex, uint8_t key[6]) {
  if (strlen(hex) != 12) return -1;
  for (int i = 0; i < 6; ++i) {
    unsigned byte;
    char pair[3] = {hex[2 * i], hex[2 * i + 1], 0};
    if (sscanf(pair, "%2x", &byte) != 1) return -1;
    key[i] = (uint8_t)byte;
  }
  return 0;
}

int main(int argc, char** argv) {
  uint8_t key[6];
  if (argc != 3 || parse_key(argv[2], key) != 0) {
    fprintf(stderr, "usage: tag_reader DUMP KEY_B (12 hex digits)\n");
    return 2;
  }
  if (reader_board_put_tag(argv[1]) != 0) return 1;

  uint8_t type[MIF_TYPE_SIZE], serial[MIF_SERIAL_SIZE], block[MIF_BLOCK_SIZE];
  report("mif_open", mif_open(), NULL, 0);
  report("mif_request", mif_request(0, type), type, sizeof type);
  report("mif_anticoll", mif_anticoll(0, serial), serial, sizeof serial);
  report("mif_select", mif_select(serial), NULL, 0);
  report("mif_load_key", mif_load_key(key), NULL, 0);
  report("mif_authentication", mif_authentication(1, 1, serial), NULL, 0);
  for (uint8_t b = 4; b <= 6; ++b) report("mif_read", mif_read(b, block), block, sizeof block);

  report("mif_write", mif_write(6, block), NULL, 0);  // block 6 as it was
  uint8_t value[MIF_BLOCK_SIZE] = {0x01, 0x00, 0x00, 0x00};
  report("mif_initival", mif_initival(value, 5), value, sizeof value);
  report("mif_increment", mif_increment(5, 1), NULL, 0);
  report("mif_decrement", mif_decrement(5, 1), NULL, 0);
  report("mif_transfer", mif_transfer(5), NULL, 0);
  report("mif_restore", mif_restore(5), NULL, 0);

  const uint8_t rom[4] = {0x12, 0x34, 0x56, 0x78};
  uint8_t back[sizeof rom];
  report("mif_writerom", mif_writerom(0x30, sizeof rom, rom), NULL, 0);
  report("mif_readrom", mif_readrom(0x30, sizeof back, back), back, sizeof back);

  report("mif_halt", mif_halt(), NULL, 0);
  report("mif_close", mif_close(), NULL, 0);
  return 0;
}
