// The screen on a real terminal: a pseudo-terminal read by libvterm, driven
// by the screen driver (output statements and codes the dialogue cannot
// produce) and by the program itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/terminal_harness.h"

namespace verbanum::testing {
namespace {

terminal_options driver(std::vector<std::string> steps) {
  terminal_options o;
  o.binary = VERBANUM_SCREEN_DRIVER;
  o.arguments = std::move(steps);
  return o;
}

std::string text_step(char separator, std::string_view bytes) {
  return std::string("text:") + separator + ":" + hex_of(bytes);
}

TEST(screen_terminal, smoke) {
  terminal_harness t(driver({text_step('e', "HELLO"), text_step('e', "WORLD")}));
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(t.wait_for_exit()) << t.dump();
  EXPECT_EQ(t.row_text(1), "HELLO") << t.dump();
  EXPECT_EQ(t.row_text(2), "WORLD") << t.dump();
  EXPECT_EQ(t.cursor(), (cursor_position{3, 1}));
  EXPECT_EQ(t.colours(1, 1).foreground, 7);
  EXPECT_EQ(t.colours(1, 1).background, 0);
  std::printf("%s\n", hex_of(t.output()).c_str());
}

}  // namespace
}  // namespace verbanum::testing
