// Runs every exactness check in full: `verify-numbers [name...]`.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "oracle/checks.h"

int main(int argc, char** argv) {
  using namespace verbanum::oracle;
  // hardware_concurrency may return 0 when the count is unknown; the check still gets one thread
  // then.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::uint64_t total_mismatches = 0;
  for (const check& c : registered_checks()) {
    // With no names given this starts true and the loop below has nothing to compare; otherwise
    // one exact match is enough.
    bool wanted = argc < 2;
    for (int i = 1; i < argc; ++i) wanted = wanted || c.name == argv[i];
    if (!wanted) continue;
    const auto start = std::chrono::steady_clock::now();
    const check_result result = c.run(1, threads);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-32s checked %llu  mismatches %llu  %.1f s\n", c.name.c_str(),
                static_cast<unsigned long long>(result.checked),
                static_cast<unsigned long long>(result.mismatches), seconds);
    for (const std::string& m : result.first_mismatches) std::printf("  %s\n", m.c_str());
    total_mismatches += result.mismatches;
  }
  // The total itself is not returned, because POSIX keeps only the low 8 bits of an exit status:
  // 256 mismatches would read as 0, success.
  return total_mismatches == 0 ? 0 : 1;
}
