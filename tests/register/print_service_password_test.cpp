// A destination whose policy wants a password for a job, reached over TCP
// as a remote service would be: the program asks nothing on its terminal
// and the printer is unavailable.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "support/print_scheduler.h"
#include "support/program_run.h"
#include "support/terminal_harness.h"

namespace verbanum {
namespace {

using testing::print_scheduler;
using testing::scratch_folder;

using namespace testing::print_run;

// A port of 127.0.0.1 that nothing listens at just now; 0 when none is had.
int free_port() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (s >= 0 && bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (s >= 0) close(s);
  return port;
}

// Jobs need a user name and password; everything else is open.
std::string password_policy(int port) {
  return "Listen 127.0.0.1:" + std::to_string(port) +
         "\n"
         "<Policy password>\n"
         "  <Limit Create-Job Print-Job Send-Document>\n"
         "    AuthType Basic\n    Require valid-user\n    Order deny,allow\n"
         "  </Limit>\n"
         "  <Limit All>\n    Order deny,allow\n  </Limit>\n"
         "</Policy>\n";
}

class print_service_password : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = print_scheduler::unavailable_reason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    port_ = free_port();
    ASSERT_NE(port_, 0);
    scheduler_ = std::make_unique<print_scheduler>(password_policy(port_));
    ASSERT_TRUE(scheduler_->running()) << scheduler_->start_log();
    ASSERT_TRUE(scheduler_->add_queue("verbanum_test"));
    ASSERT_TRUE(scheduler_->make_default("verbanum_test"));
    ASSERT_EQ(
        scheduler_->client({"lpadmin", "-p", "verbanum_test", "-o", "printer-op-policy=password"})
            .exit_status,
        0);
    folder_.write("SERIAL.DAT", start_line + crlf);
    folder_.write("report.txt", "RECORD#  4 " + crlf);
  }

  // A client on a terminal of its own, sent to the scheduler's TCP port.
  testing::terminal_options on_a_terminal(const std::string& binary,
                                          std::vector<std::string> arguments = {}) const {
    testing::terminal_options options;
    options.binary = binary;
    options.arguments = std::move(arguments);
    options.directory = folder_.path().string();
    options.environment = scheduler_->client_environment();
    options.environment.emplace_back("CUPS_SERVER", "127.0.0.1:" + std::to_string(port_));
    return options;
  }

  scratch_folder folder_;
  std::unique_ptr<print_scheduler> scheduler_;
  int port_ = 0;
};

TEST_F(print_service_password, a_destination_wanting_a_password_is_68_and_asks_nothing) {
  {
    // lp, on a terminal, is asked for the password there.
    testing::terminal_harness lp(on_a_terminal("/usr/bin/lp", {"report.txt"}));
    ASSERT_TRUE(lp.start());
    ASSERT_TRUE(lp.wait_for_text("Password for ", 10000)) << lp.dump();
  }
  testing::terminal_harness t(on_a_terminal(VERBANUM_PRINT_SERVICE_BINARY));
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(t.wait_for_row(4, "?")) << t.dump();
  t.type("0\r");
  ASSERT_TRUE(t.wait_for_row(6, "?")) << t.dump();
  t.type("1\r");
  ASSERT_TRUE(t.wait_for_text("Device unavailable in module VERBANUM at address 2400:0500", 15000))
      << t.dump();
  ASSERT_TRUE(t.wait_until([&] {
    return t.output().find("Hit any key") != std::string::npos && t.waiting_for_input();
  })) << t.dump();
  t.type("x");
  ASSERT_TRUE(t.wait_for_exit()) << t.dump();
  EXPECT_EQ(t.status().code, 68);
  // The screen is the program's: exactly the rows of any unavailable printer.
  EXPECT_EQ(t.output().find("Password"), std::string::npos) << t.dump();
  const std::vector<std::string> expected = {
      "VERBANUM",
      start_line,
      "1 TO CREATE OR 0 TO END AND CHOOSE TO PRINT",
      "? 0",
      "TO NOT PRINT PRESS 0,TO PRINT PRESS 1",
      "? 1",
      "",
      "Device unavailable in module VERBANUM at address 2400:0500",
      "",
      "Hit any key to return to system",
  };
  const std::vector<std::string> rows = t.rows();
  ASSERT_GE(rows.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + expected.size()), expected)
      << t.dump();
  EXPECT_EQ(folder_.read("SERIAL.DAT"), closing_file);
  // Redirected, the same report, and nothing else.
  testing::environment tcp = {{"CUPS_SERVER", "127.0.0.1:" + std::to_string(port_)}};
  const testing::program_result redirected =
      scheduler_->run_program(folder_.path(), "0\r1\r", VERBANUM_PRINT_SERVICE_BINARY, tcp);
  EXPECT_EQ(redirected.exit_status, 68);
  ASSERT_NE(redirected.output.find("? 1"), std::string::npos) << redirected.output;
  EXPECT_EQ(
      redirected.output.substr(redirected.output.find("? 1")),
      "? 1" + crlf + crlf + "Device unavailable in module VERBANUM at address 2400:0500" + crlf)
      << redirected.output;
  EXPECT_EQ(scheduler_->unfinished_jobs(), std::vector<std::string>{});
}

}  // namespace
}  // namespace verbanum
