// The interactive front end: the LCD drawn in the terminal with Braille characters, PC keys
// pressed on the terminal's keypad, virtual time paced to the wall clock.
#pragma once
#include <optional>
#include <string>
#include "mifare_dump.h"
#include "runner.h"

// tag: what the t key puts on the reader and takes off again, if anything.
int run_interactive(sim::Runner& runner, const std::string& png_at_end,
                    std::optional<sim::MifareDump> tag);
