#include "host/coverage_counters.h"

#ifdef VERBANUM_COVERAGE
// The counters' writer of the compiler's coverage run-time (libgcov).
extern "C" void __gcov_dump();
#endif

namespace verbanum::host {

void write_coverage_counters() {
#ifdef VERBANUM_COVERAGE
  __gcov_dump();
#endif
}

}  // namespace verbanum::host
