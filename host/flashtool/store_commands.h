// flashtool's view of the file store on an image: `ls` and `check`.
#pragma once
#include <string>
#include <vector>

int store_ls(const std::vector<std::string>& args);
int store_check(const std::vector<std::string>& args);
