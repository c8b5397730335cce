#include "sim/common/bounded_file.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace sim {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what) { throw FileError(path + ": " + what); }

std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a fifo";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Closes the descriptor on every way out.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

std::string read_bounded(const std::string& path, size_t max_bytes, const std::string& limit) {
  // Non-blocking, so that opening a fifo without a writer returns at once to be refused.
  Descriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) fail(path, std::string("cannot open the file: ") + std::strerror(errno));
  struct stat st {};
  if (fstat(file.fd, &st) != 0) fail(path, std::string("cannot read the file: ") + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) fail(path, "is " + kind_of(st.st_mode) + ", not a file");
  if (uint64_t(st.st_size) > max_bytes) fail(path, std::to_string(st.st_size) + " bytes; " + limit);
  // One byte more than the bound is asked for, so that a file still growing is refused too.
  std::string bytes(size_t(st.st_size) + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(file.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(path, std::string("cannot read the file: ") + std::strerror(errno));
    if (n == 0) break;
    got += size_t(n);
    if (got > max_bytes) fail(path, "more than " + std::to_string(max_bytes) + " bytes; " + limit);
    if (got == bytes.size()) bytes.resize(bytes.size() + 4096);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace sim
