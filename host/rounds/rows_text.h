// Rows as a text table for a terminal window: columns padded to their widest cell.
#pragma once
#include <string>
#include "rounds.h"

namespace rounds {

std::string text(const Rows& rows);

}  // namespace rounds
