// The tag of a meter box. Sector 1 holds the box's district name (block 4), district number
// (block 5) and box number (block 6, bytes 0 to 7), padded with NUL bytes; only key B reads and
// writes that sector. The other sectors keep the transport configuration.
#pragma once
#include <string>
#include "sim/tags/mifare_dump.h"

namespace sim {

struct BoxTag {
  Uid uid;
  MifareKey key_b;
  std::string district_name;    // GB2312, at most 16 bytes
  std::string district_number;  // at most 16 bytes
  std::string box_number;       // at most 8 bytes
};

// Throws std::invalid_argument naming the text that does not fit its block.
MifareDump box_tag_dump(const BoxTag& tag);

}  // namespace sim
