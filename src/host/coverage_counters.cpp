#include "host/coverage_counters.h"

#ifdef VERBANUM_COVERAGE
#include <sys/resource.h>

// The counters' writer of the compiler's coverage run-time (libgcov).
extern "C" void __gcov_dump();
#endif

namespace verbanum::host {

void write_coverage_counters() {
#ifdef VERBANUM_COVERAGE
  // A run given a file size limit (ulimit -f) still writes its counters:
  // the limit is lifted as far as the process may lift it.
  rlimit size{};
  if (getrlimit(RLIMIT_FSIZE, &size) == 0) {
    rlimit lifted{RLIM_INFINITY, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &lifted) != 0) {
      lifted = {size.rlim_max, size.rlim_max};
      setrlimit(RLIMIT_FSIZE, &lifted);
    }
  }
  __gcov_dump();
#endif
}

}  // namespace verbanum::host
