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
        identity_case{"konsole_by_its_version", replied(1, "Konsole 22.12.3"),
                      terminal_rewrap::rewraps_above_cursor},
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
  EXPECT_EQ(read_resize(guessed_wrong, {true, 5, false}, 40, 5), resize_reading::rewrapped);
  EXPECT_EQ(guessed_wrong.rewrap, terminal_rewrap::rewraps);
  EXPECT_TRUE(guessed_wrong.rewrap_seen);
  // Both ways put the cursor in column 12: the way learned goes on.
  EXPECT_EQ(read_resize(guessed_wrong, {true, 12, false}, 12, 12), resize_reading::rewrapped);

  terminal_profile unknown;
  EXPECT_EQ(read_resize(unknown, {true, 12, false}, 12, 12), resize_reading::either);
  EXPECT_EQ(read_resize(unknown, {false, 0, false}, 40, 5), resize_reading::either);
  // A column neither way gives tells nothing.
  EXPECT_EQ(read_resize(unknown, {true, 7, false}, 40, 5), resize_reading::either);
  EXPECT_EQ(read_resize(unknown, {true, 40, false}, 40, 5), resize_reading::cut);
  EXPECT_EQ(unknown.rewrap, terminal_rewrap::cuts);
}

// A column only cut to the width is a cutting terminal's, or one's that
// rewraps only the rows above its cursor's row (konsole): the row then moves
// by what those rows gained or lost, unless that made up for the entry's
// rows it joined into the cursor's. A cutting terminal's row stays.
TEST(a_resize_report, tells_a_terminal_that_rewraps_above_its_cursor_by_the_row) {
  terminal_profile taken_for_a_cutter;
  EXPECT_EQ(read_resize(taken_for_a_cutter, {true, 40, false}, 40, 28), resize_reading::cut);
  EXPECT_EQ(taken_for_a_cutter.rewrap, terminal_rewrap::cuts);
  // At the growth after it, the cursor's row moved up.
  EXPECT_EQ(read_resize(taken_for_a_cutter, {true, 28, true}, 28, 48),
            resize_reading::rewrapped_above_cursor);
  EXPECT_EQ(taken_for_a_cutter.rewrap, terminal_rewrap::rewraps_above_cursor);
  // Known so, a row that stays is its way too; a rewrapped column is not.
  EXPECT_EQ(read_resize(taken_for_a_cutter, {true, 40, false}, 40, 28),
            resize_reading::rewrapped_above_cursor);
  EXPECT_EQ(read_resize(taken_for_a_cutter, {true, 28, false}, 40, 28), resize_reading::rewrapped);

  // A rewrapped column is a rewrap whatever the row did.
  terminal_profile unknown;
  EXPECT_EQ(read_resize(unknown, {true, 28, true}, 40, 28), resize_reading::rewrapped);
  // Both ways in the same column: the row alone does not tell.
  terminal_profile open;
  EXPECT_EQ(read_resize(open, {true, 12, true}, 12, 12), resize_reading::either);
}

}  // namespace
}  // namespace verbanum
