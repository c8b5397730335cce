#include "app/main_box_number.h"
#include "app/main.h"
#include "term/termsvc.h"

TypedBox typed_box_number(const char* typed) {
  TypedBox box{stoi(6, typed), {}, 0};
  if (box.number > 0) box.length = itos(uint32_t(box.number), box.digits);
  return box;
}

// stoi stops at the first blank: the blanks a NUL may leave at the text's end need no trim.
bool typed_box(const void* typed) {
  return stoi(6, cdBXH) == static_cast<const TypedBox*>(typed)->number;
}

// A field that starts with a digit other than 0 reads as a text that starts with the same bytes,
// so its number is that of its digits up to the first other byte, six at most (the blanks and
// NULs that reading drops after them end the number as the text's end does): the typed number
// exactly when those are its digits. Other fields are left to typed_box.
bool may_be_typed_box(const char* bytes, uint32_t length, const void* typed) {
  const auto& box = *static_cast<const TypedBox*>(typed);
  if (length == 0 || bytes[0] < '1' || bytes[0] > '9') return true;
  const uint32_t n = length < 6 ? length : 6;
  // Most fields differ from the typed number in its last digit: tested first.
  if (box.length <= n && bytes[box.length - 1] != box.digits[box.length - 1]) return false;
  uint32_t i = 0;
  for (; i < n && bytes[i] >= '0' && bytes[i] <= '9'; ++i)
    if (i >= box.length || bytes[i] != box.digits[i]) return false;
  return i == box.length;
}
