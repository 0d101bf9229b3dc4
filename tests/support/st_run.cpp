// st (stterm), which has no read-back: the tests drive it by its keyboard
// and read what the program did (the register it wrote).
#include "support/emulator_run.h"

namespace verbanum::testing {

namespace {

class st_run final : public emulator_run {
 public:
  explicit st_run(const emulator_start& start) : emulator_run(start) {
    if (!skip_reason().empty()) return;
    if (!on_path("st")) {
      cannot("st (stterm) is not installed");
      return;
    }
    const std::string window_class = "verbanum-st";
    launch({"st", "-c", window_class, "-g",
            std::to_string(start.columns) + "x" + std::to_string(start.rows), "-e", "sh", "-c",
            command_line()},
           window_class);
  }
  // st takes no bytes but from its keyboard, and tells nothing of its screen.
  void type(std::string_view) override {}
  void resize(int, int) override {}
  std::optional<emulator_screen> read() override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<emulator_run> start_st(const emulator_start& start) {
  return std::make_unique<st_run>(start);
}

}  // namespace verbanum::testing
