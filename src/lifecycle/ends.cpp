#include "lifecycle/ends.h"

#include <vector>

#include "lifecycle/fatal.h"

namespace verbanum {

namespace {
std::vector<end_routine>& end_list() {
  static std::vector<end_routine> routines;
  return routines;
}
}  // namespace

void orderly_end() {
  throw orderly_end_request{};
}
void break_run() {
  throw break_request{};
}
void end_by_signal(int signal) {
  throw signal_end_request{signal};
}

void register_end_routine(end_routine routine) {
  for (end_routine known : end_list()) {
    if (known == routine) return;
  }
  end_list().push_back(routine);
}

std::optional<fatal_error> run_end_routines() {
  std::optional<fatal_error> first;
  for (end_routine routine : end_list()) {
    try {
      routine();
    } catch (const fatal_error& failure) {
      // The failing channel has been released; the end goes on.
      if (!first) first = failure;
    }
  }
  return first;
}

}  // namespace verbanum
