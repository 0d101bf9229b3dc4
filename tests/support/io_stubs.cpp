// Stand-ins for the output statements and the end list, for the test
// executables that are built without them. Weak, so the real ones win
// wherever they are linked in.
#include <vector>

#include "console/output.h"
#include "lifecycle/ends.h"

namespace verbanum {

namespace {

class nowhere final : public destination {
 public:
  void put_char(unsigned char) override {}
  void end_line() override {}
  int current_column() const override { return 0; }
  int line_width() const override { return unlimited_width; }
};

destination* selected = nullptr;
std::vector<end_routine> routines;

}  // namespace

[[gnu::weak]] void select_destination(destination& target) {
  selected = &target;
}

[[gnu::weak]] destination& current_destination() {
  static nowhere screen;
  return selected != nullptr ? *selected : screen;
}

[[gnu::weak]] void register_end_routine(end_routine routine) {
  routines.push_back(routine);
}

[[gnu::weak]] void run_end_routines() {
  std::vector<end_routine> now;
  now.swap(routines);
  for (end_routine routine : now) {
    try {
      routine();
    } catch (const fatal_error&) {
    }
  }
}

}  // namespace verbanum
