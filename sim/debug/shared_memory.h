// Memory the boots of a run share: mapped before the first boot is forked, so what a boot's
// process writes there, the run's own process reads after it.
#pragma once
#include <sys/mman.h>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace sim {

template <typename T>
class SharedArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  explicit SharedArray(size_t n) : n_(n) {
    void* p = mmap(nullptr, bytes(), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("cannot map memory shared by the boots");
    data_ = static_cast<T*>(p);
    for (size_t i = 0; i < n; ++i) new (&data_[i]) T{};
  }
  ~SharedArray() { munmap(data_, bytes()); }
  SharedArray(const SharedArray&) = delete;
  SharedArray& operator=(const SharedArray&) = delete;
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  size_t size() const { return n_; }

 private:
  size_t bytes() const { return n_ ? n_ * sizeof(T) : 1; }
  size_t n_;
  T* data_;
};

}  // namespace sim
