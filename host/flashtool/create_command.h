// `flashtool create`: a new, blank image for a terminal.
#pragma once
#include <string>
#include <vector>

int image_create(const std::vector<std::string>& args);  // IMAGE [--variant N]
