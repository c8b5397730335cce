// Port lines: the contactless reader's wiring under small line numbers. Port_Set drives a line or
// changes the direction of a set of lines, Port_Get reads one; nothing above them knows the pins.
#pragma once

inline constexpr int LINE_RC_POWER = 0;  // GPC15: reader supply, 1 = on
inline constexpr int LINE_RC_NSS = 1;    // GPE4: chip select, active low
inline constexpr int LINE_GPB8 = 2;      // GPB8: no user
inline constexpr int LINE_RC_SCK = 3;    // GPE2: serial clock
inline constexpr int LINE_RC_MOSI = 4;   // GPE1: data to the reader
inline constexpr int LINE_RC_MISO = 5;   // GPE5: data from the reader (input)

// Codes in the line argument of Port_Set whose level argument is a mask of lines (bit n: line n).
inline constexpr int LINE_SET_INPUT = 100;
inline constexpr int LINE_SET_OUTPUT = 101;

extern "C" {
void Port_Set(int line, int level);
int Port_Get(int line);
}
