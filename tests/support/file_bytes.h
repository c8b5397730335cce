// A whole file's bytes in one read: tests compare 8 MB flash images, and reading them a
// character at a time costs seconds in the sanitizers' build.
#pragma once
#include <fstream>
#include <string>
#include <vector>

namespace test {

inline std::vector<char> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<char> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

inline std::string file_text(const std::string& path) {
  const std::vector<char> bytes = file_bytes(path);
  return {bytes.begin(), bytes.end()};
}

}  // namespace test
