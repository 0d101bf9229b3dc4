#pragma once
// The coverage build counts what each run of the program executes; its
// counters are written when the process exits normally, which the program
// never does (it ends with _exit or by a signal), so they are written here
// before every end. In any other build this does nothing.
namespace verbanum::host {

void write_coverage_counters();

}  // namespace verbanum::host
