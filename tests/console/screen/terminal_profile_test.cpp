// What a terminal does to its rows on a resize, told by its own answers at
// start-up before anything its environment says.
#include "console/screen/terminal_profile.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace verbanum {
namespace {

struct identity_case {
  const char* name;
  host::terminal_identity identity;
  terminal_rewrap way;
};

void PrintTo(const identity_case& c, std::ostream* out) {
  *out << c.name;
}

class rewrap_of_a_terminal : public ::testing::TestWithParam<identity_case> {};

TEST_P(rewrap_of_a_terminal, follows_its_answers_first) {
  EXPECT_EQ(profile_of(GetParam().identity).rewrap, GetParam().way);
}

host::terminal_identity replied(int kind, std::string version = {}) {
  host::terminal_identity identity;
  identity.device_kind = kind;
  identity.version_text = std::move(version);
  return identity;
}

host::terminal_identity with_variables(host::terminal_identity identity, bool tmux, bool screen,
                                       bool vte = false) {
  identity.tmux_variable = tmux;
  identity.screen_variable = screen;
  identity.vte_variable = vte;
  return identity;
}

constexpr auto rewraps = terminal_rewrap::rewraps, cuts = terminal_rewrap::cuts,
               unknown = terminal_rewrap::not_seen;

INSTANTIATE_TEST_SUITE_P(
    terminal_rewrap, rewrap_of_a_terminal,
    ::testing::Values(
        identity_case{"tmux", replied(84), rewraps},
        identity_case{"gnu_screen", replied(83), rewraps},
        identity_case{"xterm", replied(41), cuts}, identity_case{"vte", replied(65), rewraps},
        // xterm's own answer, whatever the environment it was started from says.
        identity_case{"xterm_started_inside_tmux", with_variables(replied(41), true, false), cuts},
        // A VT220 that names itself by its version.
        identity_case{"kitty_by_its_version", replied(1, "kitty(0.26.5)"), rewraps},
        identity_case{"xterm_by_its_version", replied(1, "XTerm(379)"), cuts},
        // No answer that tells: the environment, if it tells one way.
        identity_case{"only_tmux_set", with_variables(replied(0), true, false), rewraps},
        identity_case{"only_sty_set", with_variables(replied(-1), false, true), rewraps},
        identity_case{"vte_version_set", with_variables(replied(-1), false, false, true), rewraps},
        identity_case{"nothing_tells", replied(0, "libvterm"), unknown}),
    [](const ::testing::TestParamInfo<identity_case>& info) {
      return std::string(info.param.name);
    });

// Each resize's cursor report refines the first guess: where it fits one way
// only, that is the terminal's way from then on, whatever its name said;
// where it fits both, the way known so far decides, and none known leaves
// the reading open.
TEST(a_resize_report, corrects_the_guess_where_it_tells) {
  terminal_profile guessed_wrong;
  guessed_wrong.rewrap = terminal_rewrap::cuts;  // a table that took it for xterm
  EXPECT_EQ(read_resize(guessed_wrong, true, 5, 40, 5), resize_reading::rewrapped);
  EXPECT_EQ(guessed_wrong.rewrap, terminal_rewrap::rewraps);
  EXPECT_TRUE(guessed_wrong.rewrap_seen);
  // Both ways put the cursor in column 12: the way learned goes on.
  EXPECT_EQ(read_resize(guessed_wrong, true, 12, 12, 12), resize_reading::rewrapped);

  terminal_profile unknown;
  EXPECT_EQ(read_resize(unknown, true, 12, 12, 12), resize_reading::either);
  EXPECT_EQ(read_resize(unknown, false, 0, 40, 5), resize_reading::either);
  // A column neither way gives tells nothing.
  EXPECT_EQ(read_resize(unknown, true, 7, 40, 5), resize_reading::either);
  EXPECT_EQ(read_resize(unknown, true, 40, 40, 5), resize_reading::cut);
  EXPECT_EQ(unknown.rewrap, terminal_rewrap::cuts);
}

}  // namespace
}  // namespace verbanum
