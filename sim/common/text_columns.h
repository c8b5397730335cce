// The columns UTF-8 text takes on a terminal: Hanzi and other wide characters two, the rest one.
#pragma once
#include <cstddef>
#include <string>

namespace sim {

size_t text_columns(const std::string& utf8);
// The longest start of the text that takes at most `columns`.
std::string cut_to_columns(const std::string& utf8, size_t columns);

}  // namespace sim
