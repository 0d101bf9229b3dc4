// The run history kept to the closing line's bound at each read-back, beside
// the whole history joined as it would be without the bound: the kept part is
// the whole history's newest part, long enough for any closing line, and
// gives the same record number.
#include <gtest/gtest.h>

#include <string>

#include "console/numbers/number_reader.h"
#include "lifecycle/text.h"
#include "register/register_file.h"

namespace verbanum {
namespace {

constexpr std::size_t longest_kept = closing_line_bound - shortest_closing_frame;

TEST(run_history, each_read_back_keeps_the_newest_part_of_the_whole_history) {
  struct history_case {
    const char* name;
    std::string line;     // the line read back
    std::string history;  // the run history before it
  };
  const history_case cases[] = {
      {"a short history", "5,\"A!\",6500", "4,\"XYZ!\",908988"},
      {"a history at the bound", "12,\"A!\",6500", std::string(longest_kept, 'h')},
      {"a line of the history's own length", std::string(longest_kept, 'l'), "4,\"XYZ!\",908988"},
      {"a line past the bound", std::string(longest_kept + 2000, 'l'), std::string(500, 'h')},
      // The record number's text begins after blanks that reach past the bound.
      {"a number behind many blanks", std::string(longest_kept - 2, ' ') + "1234", "5,\"A!\""},
  };
  for (const history_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string whole = c.line + c.history;
    text history(c.history);
    put_in_front_of_history(text(c.line), history);
    const std::string kept(history.view());
    EXPECT_EQ(kept, whole.substr(0, kept.size()));
    if (whole.size() > longest_kept) {
      EXPECT_GE(kept.size(), longest_kept);
    } else {
      EXPECT_EQ(kept, whole);
    }
    EXPECT_EQ(value_of_text(kept), value_of_text(whole));
  }
}

TEST(run_history, a_history_kept_to_the_bound_takes_the_same_room_however_long_the_run) {
  text history("4,\"XYZ!\",908988");
  std::size_t used_at_the_bound = 0;
  for (int n = 1; n <= 5000; ++n) {
    put_in_front_of_history(text(std::to_string(n) + ",\"A!\",6500"), history);
    ASSERT_LE(history.size(), longest_kept);
    if (n == 3000) used_at_the_bound = text_store_used();
  }
  EXPECT_EQ(history.size(), longest_kept);
  EXPECT_EQ(text_store_used(), used_at_the_bound);
  EXPECT_EQ(history.view().substr(0, 14), "5000,\"A!\",6500");
}

}  // namespace
}  // namespace verbanum
