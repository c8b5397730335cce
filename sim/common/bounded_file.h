// Reading an input file whole, bounded: the file is opened, refused by its type unless it is a
// regular file (a folder, fifo or device could be endless), refused by its size when it is
// larger than the caller can use, and only then read.
#pragma once
#include <cstddef>
#include <stdexcept>
#include <string>

namespace sim {

// The message names the file and what went wrong.
struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The bytes of a regular file of at most max_bytes; limit says what the bound is, for the
// message of a file beyond it ("a Mifare Classic 1K dump has 1024").
std::string read_bounded(const std::string& path, size_t max_bytes, const std::string& limit);

}  // namespace sim
