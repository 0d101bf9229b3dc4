// sakura (VTE), read from pictures of its window.
#include "support/pictured_run.h"

namespace verbanum::testing {

namespace {

class sakura_run final : public pictured_run {
 public:
  explicit sakura_run(const emulator_start& start) : pictured_run(start) {
    if (!skip_reason().empty()) return;
    if (!on_path("sakura")) {
      cannot("sakura is not installed");
      return;
    }
    // Its window is found by its class; -x runs one command line.
    launch_pictured({"XDG_CONFIG_HOME=" + scratch(), "XDG_RUNTIME_DIR=" + scratch(), "sakura", "-c",
                     std::to_string(start.columns), "-r", std::to_string(start.rows), "-x"},
                    "Sakura");
  }
};

}  // namespace

std::unique_ptr<emulator_run> start_sakura(const emulator_start& start) {
  return std::make_unique<sakura_run>(start);
}

}  // namespace verbanum::testing
