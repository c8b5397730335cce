// `flashtool repair IMAGE`: the one command that rewrites a damaged store.
#pragma once
#include <string>
#include <vector>

int store_repair(const std::vector<std::string>& args);
