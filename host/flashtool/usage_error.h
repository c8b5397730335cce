// Arguments that do not fit a command's operands: flashtool names the problem, when there is
// one, prints the command's usage line and exits with status 2.
#pragma once
#include <stdexcept>
#include <string>

struct UsageError : std::runtime_error {
  explicit UsageError(const std::string& problem = {}) : std::runtime_error(problem) {}
};
