// The pages' words in the terminal's Chinese and in English.
#pragma once

namespace rounds::web {

// The word for a key; a key without words is a fault of the page that asks, and shows as itself.
const char* word(const char* key, bool english);

}  // namespace rounds::web
