#include "lifecycle/ends.h"

#include <vector>

#include "lifecycle/fatal.h"
#include "ports/ports.h"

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

void end_if_signalled() {
  if (const int signal = host::noted_signal(); signal != 0) end_by_signal(signal);
}

void register_end_routine(end_routine routine) {
  for (end_routine known : end_list()) {
    if (known == routine) return;
  }
  end_list().push_back(routine);
}

std::optional<fatal_error> run_end_routines() {
  std::optional<fatal_error> first;
  int signal = 0;
  for (end_routine routine : end_list()) {
    try {
      routine();
    } catch (const fatal_error& failure) {
      // The failing channel has been released; the end goes on.
      if (!first) first = failure;
    } catch (const signal_end_request& request) {
      // So does the end that a signal cut short; then the run ends by it.
      signal = request.signal;
    } catch (const break_request&) {
      // The break key that cut a routine's wait short ends that routine
      // only: the run is ending already.
    }
  }
  if (signal != 0) end_by_signal(signal);
  return first;
}

}  // namespace verbanum
