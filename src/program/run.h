#pragma once
// Start-up, the run of the dialogue and every end of it.
namespace verbanum {

inline constexpr int break_exit_status = 130;
inline constexpr int start_up_failure_status = 1;
inline constexpr int floating_point_failure_status = 255;

// Starts the process's services, runs `dialogue_loop` (which never returns
// normally) and ends the run: the orderly end, a fatal error, a break or a
// terminating signal. Exits the process; never returns.
[[noreturn]] void run_program(void (*dialogue_loop)());

}  // namespace verbanum
