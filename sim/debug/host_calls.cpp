#include "sim/debug/host_calls.h"
#include <link.h>

namespace sim {

namespace {

HostCalls* following = nullptr;

// The load bias of the running program: the first object dl_iterate_phdr reports.
uintptr_t program_bias() {
  uintptr_t bias = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        *static_cast<uintptr_t*>(out) = info->dlpi_addr;
        return 1;
      },
      &bias);
  return bias;
}

}  // namespace

ElfSymbols host_symbols() { return ElfSymbols::from_file("/proc/self/exe"); }

HostCalls::HostCalls(const ElfSymbols& symbols, CallListener& listener)
    : symbols_(symbols), listener_(listener), bias_(program_bias()) {
  following = this;
}

HostCalls::~HostCalls() {
  following = nullptr;
  while (!frames_.empty()) leave();
}

void HostCalls::enter(const void* fn) {
  int caller = frames_.empty() ? -1 : frames_.back();
  frames_.push_back(symbols_.find(uint32_t(reinterpret_cast<uintptr_t>(fn) - bias_)));
  listener_.enter(int(frames_.size()) - 1, frames_.back(), caller);
}

void HostCalls::leave() {
  if (frames_.empty()) return;  // a call that began before the boot was followed
  int depth = int(frames_.size()) - 1;
  listener_.leave(depth, frames_.back(), depth > 0 ? frames_[size_t(depth) - 1] : -1);
  frames_.pop_back();
}

}  // namespace sim

// The hooks the instrumented firmware calls.
extern "C" void __cyg_profile_func_enter(void* fn, void*) {
  if (__builtin_expect(sim::following != nullptr, 0)) sim::following->enter(fn);
}

extern "C" void __cyg_profile_func_exit(void*, void*) {
  if (__builtin_expect(sim::following != nullptr, 0)) sim::following->leave();
}
