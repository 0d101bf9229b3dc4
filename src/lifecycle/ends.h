#pragma once
// The three ends of a run besides a fatal error, and the end list.
#include <optional>

#include "lifecycle/fatal.h"

namespace verbanum {

// Thrown by the ends below and caught, with fatal_error, in run_program.
struct orderly_end_request {};
struct break_request {};
struct signal_end_request {
  int signal;
};

// After the farewell line: end routines, no report, exit status 0.
[[noreturn]] void orderly_end();
// A break key (or SIGINT) at an entry, with the cursor already behind the
// text typed so far.
[[noreturn]] void break_run();
// SIGTERM, SIGHUP, or SIGINT away from an entry: end routines, terminal
// restored, ended by the signal.
[[noreturn]] void end_by_signal(int signal);
// Ends the run by the signal that ends it, if one has come: called where a
// system request failed or was cut short, so that the signal is the end and
// the failure is not reported.
void end_if_signalled();

using end_routine = void (*)();
void register_end_routine(end_routine routine);
// Runs every end routine once; a fatal error inside one stops that routine
// only, and the first such error is returned; a signal that cuts one short
// ends the run once all have run.
std::optional<fatal_error> run_end_routines();

}  // namespace verbanum
