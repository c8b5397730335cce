// Key scripts on boxreader, the host build or the shipped image on the emulated core, and the
// comparison of what the two builds leave behind. Shared by the end-to-end tests.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

struct Outcome {
  int status = -1;
  std::string screens;
  std::filesystem::path flash;  // the image as the run left it
};

std::vector<uint8_t> slurp(const std::filesystem::path& p);

// boxreader with a key script on a copy of the flash image `from`, run in the host build's folder
// (where the scripts' demo-tags/ are); the copy and the screens are kept as work.img and work.txt.
Outcome run(const std::filesystem::path& script, const std::filesystem::path& from, bool image,
            const std::filesystem::path& work);

// How far the image's stamps may lie from the host build's, in seconds.
struct Allowed {
  long long earliest, latest;
};

// Empty when the images are the same but for reading stamps, b's within the allowed distance of
// a's; otherwise where they differ.
std::string flash_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                             Allowed allowed);

// The script on both builds: the same exit status 0, screens and flash (but for the stamps).
// Returns the host build's outcome.
Outcome expect_same(const std::filesystem::path& script, const std::filesystem::path& from,
                    const std::filesystem::path& work, Allowed allowed);

}  // namespace e2e
