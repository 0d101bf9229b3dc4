// Output statements across runs: a statement cut off by a fatal error leaves
// its destination selected, and the next run must not write there.
#include "console/screen/output.h"

#include <gtest/gtest.h>

#include <string>

#include "console/screen/screen.h"
#include "support/host_double.h"

namespace verbanum {
namespace {

class recording_destination final : public destination {
 public:
  std::string received;
  void put_char(unsigned char c) override { received.push_back(static_cast<char>(c)); }
  void end_line() override { received += "\r\n"; }
  int current_column() const override { return 0; }
  int line_width() const override { return unlimited_width; }
};

TEST(output, start_up_forgets_a_statement_cut_off_in_an_earlier_run) {
  testing::host_double host;
  host.display.terminal = false;
  host.install();
  recording_destination cut_off;
  select_destination(cut_off);
  begin_written_form();
  print_text_item("RECORD# ", separator::join);

  start_output();
  print_text_item("VERBANUM", separator::line_end);
  flush_screen();
  EXPECT_EQ(cut_off.received, "\"RECORD# \",");
  EXPECT_EQ(host.display.output_bytes, "VERBANUM\r\n");
}

}  // namespace
}  // namespace verbanum
