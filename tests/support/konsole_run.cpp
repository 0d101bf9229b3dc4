// konsole, read from pictures of its window (it has no read-back of its own).
#include "support/pictured_run.h"

namespace verbanum::testing {

namespace {

class konsole_run final : public pictured_run {
 public:
  explicit konsole_run(const emulator_start& start) : pictured_run(start) {
    if (!skip_reason().empty()) return;
    if (!on_path("konsole")) {
      cannot("konsole is not installed");
      return;
    }
    // A configuration of its own; --nofork keeps the pid the test ends.
    const std::string window_class = "konsole";
    launch_pictured({"XDG_CONFIG_HOME=" + scratch(), "XDG_RUNTIME_DIR=" + scratch(), "konsole",
                     "--nofork", "--separate", "--hide-menubar", "--hide-tabbar", "-p",
                     "TerminalColumns=" + std::to_string(start.columns), "-p",
                     "TerminalRows=" + std::to_string(start.rows), "-e", "sh", "-c"},
                    window_class);
  }
};

}  // namespace

std::unique_ptr<emulator_run> start_konsole(const emulator_start& start) {
  return std::make_unique<konsole_run>(start);
}

}  // namespace verbanum::testing
