// A terminal's flash image as rounds writes and reads it: the three tables and a note of the
// period and terminal it was prepared for, in the store of the firmware's own code.
#pragma once
#include <string>
#include <utility>
#include <vector>
#include "report_data.h"

namespace rounds {

// The store file that names the round an image was prepared for: a one-record table (fields
// PERIOD and TERMINAL), so that every file of the image is a table to the back office's tools.
inline constexpr const char* kRoundFile = "round.dbf";
std::string round_table(const std::string& period, const std::string& terminal);

// Writes a new image at path: a blank flash with the font and a store holding the files (name,
// bytes). Made aside and renamed, so that a failure leaves what was at path.
void write_image(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files);

struct CollectedImage {
  std::string hash;               // SHA-256 of the image file, hex
  std::string period, terminal;   // from the round file; empty when there is none
  report::Tables tables;
};

// The tables of an image whose store passes its check, or BadInput naming the image.
CollectedImage read_image(const std::string& path);

}  // namespace rounds
