#include "file_output.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// A path that names standard output, or an existing file that is not a regular one: renaming
// over it would take it away from whoever reads it.
bool in_place(const std::string& path) {
  struct stat s {};
  return path == "-" || (stat(path.c_str(), &s) == 0 && !S_ISREG(s.st_mode));
}

// All of bytes to fd; false on any write error (a full disk, /dev/full, a closed pipe).
bool write_all(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// The bytes into a new file at path, on the disk before the call returns.
bool write_new(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return false;
  const bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
  return ::close(fd) == 0 && written;
}

bool write_through(const std::string& path, const std::string& bytes) {
  if (path == "-") return write_all(STDOUT_FILENO, bytes);
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) return false;
  const bool written = write_all(fd, bytes);
  return ::close(fd) == 0 && written;
}

}  // namespace

void write_files(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<std::string> temporary;
  auto fail = [&](const std::string& path) {
    const std::string why = std::strerror(errno);
    for (const std::string& tmp : temporary) std::remove(tmp.c_str());
    throw std::runtime_error("cannot write " + path + ": " + why);
  };
  std::vector<size_t> renamed;
  for (size_t i = 0; i < files.size(); ++i) {
    if (in_place(files[i].first)) continue;
    temporary.push_back(files[i].first + ".tmp");
    renamed.push_back(i);
    if (!write_new(temporary.back(), files[i].second)) fail(files[i].first);
  }
  for (const auto& [path, bytes] : files)
    if (in_place(path) && !write_through(path, bytes)) fail(path == "-" ? "standard output" : path);
  for (size_t k = 0; k < renamed.size(); ++k)
    if (std::rename(temporary[k].c_str(), files[renamed[k]].first.c_str()) != 0) fail(files[renamed[k]].first);
}
