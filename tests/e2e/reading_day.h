// A random day of a meter reader's key presses on a district set: districts chosen, boxes walked
// and forced, meters read with end readings typed the way tired fingers type them (a lone ".",
// "310.", ".41", "1.2.3", too many digits or decimals), questions answered yes and no, the unread
// query, restarts. The keys follow a rough model of the screens, only so that most of them land
// where they mean something: what the terminal did is read from its screens, never from the model.
#pragma once
#include <random>
#include <string>
#include <vector>
#include "district_set.h"

namespace e2e {

struct Session {
  std::string script;
  // For each screen the script prints, the number of keys pressed before it.
  std::vector<int> screen_keys;
};

// Every key that may end a reading entry or answer its question is followed by a screen, so that
// every reading the terminal accepts is seen on its acceptance screen.
Session reading_day(const DistrictSet& set, std::mt19937& random, int episodes);

}  // namespace e2e
