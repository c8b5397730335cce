// A conflict a supervisor has decided, for a reading of the period: the SQL condition on the
// reading's alias.
#pragma once
#include <string>

namespace rounds {

std::string resolved(const std::string& alias);

}  // namespace rounds
