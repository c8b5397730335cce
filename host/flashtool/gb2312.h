// Text between the back office (UTF-8) and the terminal's tables (GB2312), through iconv.
#pragma once
#include <string>

namespace gb2312 {

// The GB2312 bytes of a UTF-8 text. A character GB2312 cannot hold, or bytes that are not
// UTF-8, throw CodecError with the offending character (or bytes) and its character position.
std::string from_utf8(const std::string& utf8);
// The UTF-8 text of GB2312 bytes; bytes that are not GB2312 throw CodecError.
std::string to_utf8(const std::string& gb);

struct CodecError {
  std::string what;  // e.g. "the character \"€\" (U+20AC) has no GB2312 code"
  size_t character;  // its position in the text, from 1
};

}  // namespace gb2312
