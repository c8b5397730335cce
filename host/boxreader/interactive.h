// The interactive front end: the LCD drawn in the terminal with Braille characters, PC keys
// pressed on the terminal's keypad, virtual time paced to the wall clock.
#pragma once
#include <string>
#include "runner.h"

int run_interactive(sim::Runner& runner, const std::string& png_at_end);
