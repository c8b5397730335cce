// flashtool tag: the tag dump for a box of an image's box table.
#pragma once
#include <string>
#include <vector>

int tag_dump(const std::vector<std::string>& args);  // IMAGE BOXRECORD OUT.mfd
