#include "file_output.h"
#include <cstdio>
#include <fstream>
#include <stdexcept>

void write_files(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<std::string> written;
  auto fail = [&](const std::string& path) {
    for (const std::string& tmp : written) std::remove(tmp.c_str());
    throw std::runtime_error("cannot write " + path);
  };
  for (const auto& [path, bytes] : files) {
    const std::string tmp = path + ".tmp";
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    written.push_back(tmp);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out.flush()) fail(path);
  }
  for (size_t i = 0; i < files.size(); ++i)
    if (std::rename(written[i].c_str(), files[i].first.c_str()) != 0) fail(files[i].first);
}
