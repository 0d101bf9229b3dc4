// The print service's library, libcups, is loaded when the report is
// printed: the program is not linked against it, a run that does not print
// needs none of it, and without it printing is "Device unavailable".
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/print_scheduler.h"
#include "support/program_run.h"

namespace verbanum {
namespace {

using testing::print_scheduler;
using testing::program_result;
using testing::scratch_folder;

using namespace testing::print_run;

TEST(print_service_library, the_programs_are_not_linked_against_libcups) {
  for (const std::string binary : {VERBANUM_PRINT_SERVICE_BINARY, VERBANUM_BINARY}) {
    SCOPED_TRACE(binary);
    scratch_folder folder;
    const program_result ldd =
        testing::run_command_with(folder.path(), "", {"/usr/bin/ldd", binary});
    ASSERT_EQ(ldd.exit_status, 0) << ldd.output;
    EXPECT_NE(ldd.output.find("libc.so"), std::string::npos) << ldd.output;
    EXPECT_EQ(ldd.output.find("libcups"), std::string::npos) << ldd.output;
  }
}

// Where the system keeps libcups, found as the program finds it; empty when
// it is not installed.
std::filesystem::path installed_libcups() {
  void* library = dlopen("libcups.so.2", RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) return {};
  link_map* map = nullptr;
  std::filesystem::path path;
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr) {
    path = std::filesystem::canonical(map->l_name);
  }
  dlclose(library);
  return path;
}

// The program run where libcups is not to be had: in a mount namespace of
// its own, the library file covered by an empty one.
TEST(print_service_library,
     without_libcups_a_run_prints_nothing_else_is_changed_and_printing_is_68) {
  if (geteuid() != 0) GTEST_SKIP() << "covering the library needs root";
  const std::filesystem::path library = installed_libcups();
  if (library.empty()) GTEST_SKIP() << "libcups is not installed here at all";
  scratch_folder probe;
  if (testing::run_command_with(probe.path(), "", {"/usr/bin/unshare", "--mount", "/bin/true"})
          .exit_status != 0) {
    GTEST_SKIP() << "no mount namespace of its own can be had here";
  }
  print_scheduler scheduler;
  ASSERT_TRUE(scheduler.running()) << scheduler.start_log();
  ASSERT_TRUE(scheduler.add_queue("verbanum_test"));
  ASSERT_TRUE(scheduler.make_default("verbanum_test"));
  struct library_case {
    const char* name;
    std::string keys;
    int status;
    std::string end;  // how the screen ends
  };
  const library_case cases[] = {
      {"no report", "0\r0\r", 0, farewell + crlf},
      {"a report", "0\r1\r", 68,
       "? 1" + crlf + crlf + "Device unavailable in module VERBANUM at address 2400:0500" + crlf},
  };
  for (const library_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_folder folder;
    folder.write("SERIAL.DAT", start_line + crlf);
    const program_result result = testing::run_command_with(
        folder.path(), c.keys,
        testing::with_environment(scheduler.client_environment(),
                                  {"/usr/bin/unshare", "--mount", "/bin/sh", "-c",
                                   "mount --bind /dev/null \"$0\" && exec \"$1\"", library.string(),
                                   VERBANUM_PRINT_SERVICE_BINARY}));
    EXPECT_EQ(result.exit_status, c.status) << result.output;
    ASSERT_GE(result.output.size(), c.end.size());
    EXPECT_EQ(result.output.substr(result.output.size() - c.end.size()), c.end) << result.output;
    EXPECT_EQ(folder.read("SERIAL.DAT"), closing_file);
  }
  // The service was never reached.
  EXPECT_EQ(scheduler.all_jobs(), std::vector<std::string>{});
}

}  // namespace
}  // namespace verbanum
