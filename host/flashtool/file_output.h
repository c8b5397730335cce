// Writing the tool's output files on this computer.
#pragma once
#include <string>
#include <utility>
#include <vector>

// Several files (path, bytes) in one step. A regular file (or a new one) goes to a temporary
// name first and is renamed only when all have been written, so a failure leaves none of them.
// Anything else (a FIFO, a device, "-" for standard output) is written in place, never replaced.
// Throws std::runtime_error when a file cannot be written whole.
void write_files(const std::vector<std::pair<std::string, std::string>>& files);
