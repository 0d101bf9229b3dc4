// A port used while none is installed, or after its owner let it go, stops
// the program with a line naming it, in every build: never a read through a
// pointer that holds nothing.
#include "ports/ports.h"

#include <gtest/gtest.h>

#include "ports/file_system.h"
#include "ports/printer_port.h"
#include "support/host_double.h"
#include "support/scripted_file_system.h"

namespace verbanum::testing {
namespace {

class ports : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  void TearDown() override { host::install({}); }
};

TEST_F(ports, each_port_used_while_none_is_installed_is_named) {
  host::install({});
  EXPECT_DEATH(host::display(), "the display port is used while none is installed");
  EXPECT_DEATH(host::keyboard(), "the keyboard port is used while none is installed");
  EXPECT_DEATH(host::files(), "the file system port is used while none is installed");
  EXPECT_DEATH(host::printer(), "the printer port is used while none is installed");
  EXPECT_DEATH(host::system(), "the system port is used while none is installed");
  // The end of the process goes through the system port too.
  EXPECT_DEATH(host::exit_process(0), "the system port is used while none is installed");
}

TEST_F(ports, a_double_gone_out_of_scope_is_let_go) {
  {
    host_double host;
    host.install();
    EXPECT_EQ(&host::display(), &host.display);
  }
  EXPECT_DEATH(host::display().size(), "the display port is used after it was let go");
  EXPECT_DEATH(host::keyboard().input_waiting(), "the keyboard port is used after it was let go");
  // What tolerates an absent port still does.
  EXPECT_FALSE(host::report_awaited());
  EXPECT_EQ(host::noted_signal(), 0);
}

TEST_F(ports, letting_go_of_ports_not_installed_leaves_the_installed_ones) {
  host_double installed;
  installed.install();
  {
    scripted_file_system files(host::posix_file_system());
    host::install({&installed.display, &installed.keyboard, &files, nullptr, &installed.system});
    host_double other;  // never installed: its end lets go of nothing
  }
  EXPECT_EQ(&host::display(), &installed.display);
  EXPECT_EQ(&host::system(), &installed.system);
  EXPECT_DEATH(host::files(), "the file system port is used after it was let go");
}

}  // namespace
}  // namespace verbanum::testing
