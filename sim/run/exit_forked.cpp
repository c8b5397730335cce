#include "sim/run/exit_forked.h"
#include <unistd.h>
#include <cstdio>
#ifdef BOXREADER_COVERAGE
extern "C" {  // gcov's header is C's
#include <gcov.h>
}
#endif

namespace sim {

void exit_forked(int status) {
  std::fflush(nullptr);
#ifdef BOXREADER_COVERAGE
  __gcov_dump();
#endif
  _exit(status);
}

}  // namespace sim
