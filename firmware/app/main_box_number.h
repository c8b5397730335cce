// The box lookup's test of the typed box number against the box numbers of the box table.
#pragma once
#include <cstdint>

// The typed box number, and its digits when it is above 0.
struct TypedBox {
  int32_t number;
  char digits[12];
  uint8_t length;
};
// The number of a typed text: the integer of its first six characters.
TypedBox typed_box_number(const char* typed);

// Whether the box number just read into cdBXH is the typed number (a TypedBox): as integers of
// their first six characters.
bool typed_box(const void* typed);
// False only for a box number field, given as the table holds its bytes, that typed_box would
// not take once it is read: the cheap test libfind makes before reading a box.
bool may_be_typed_box(const char* bytes, uint32_t length, const void* typed);
