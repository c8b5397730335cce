// Writing the tool's output files on this computer.
#pragma once
#include <string>
#include <utility>
#include <vector>

// Several files (path, bytes) in one step: each goes to a temporary name first and is renamed
// only when all have been written, so a failure leaves none of them. Throws std::runtime_error.
void write_files(const std::vector<std::pair<std::string, std::string>>& files);
