#pragma once
// Exactness checks that run in two sizes: a strided sample inside the tests
// and the full run of verify-numbers.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace verbanum::oracle {

struct check_result {
  std::uint64_t checked = 0;
  std::uint64_t mismatches = 0;
  std::vector<std::string> first_mismatches;  // a few, for the report
};

// A named check; `stride` 1 is the full run, larger values a sample.
struct check {
  std::string name;
  std::function<check_result(std::uint64_t stride, unsigned threads)> run;
};

std::vector<check>& registered_checks();

struct check_registration {
  explicit check_registration(check c) { registered_checks().push_back(std::move(c)); }
};

}  // namespace verbanum::oracle
