// `flashtool report`: the reading report of an image's tables.
#pragma once
#include <string>
#include <vector>

int table_report(const std::vector<std::string>& args);  // IMAGE [--html FILE] [--csv FILE]
