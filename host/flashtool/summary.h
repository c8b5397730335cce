// The one line a command prints when it has succeeded: what it did, and how long it took from
// the program's start.
#pragma once
#include <cstdio>
#include <string>

void print_summary(std::FILE* to, const std::string& what);
