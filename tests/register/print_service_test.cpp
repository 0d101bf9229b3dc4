// The printed report through the print service: the whole program against a
// CUPS scheduler of the test's own, and against services that cannot serve.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/print_scheduler.h"
#include "support/program_run.h"
#include "support/terminal_harness.h"

namespace verbanum {
namespace {

using testing::environment;
using testing::print_client_environment;
using testing::print_scheduler;
using testing::printed_job;
using testing::program_result;
using testing::scratch_folder;

using namespace testing::print_run;
const std::string binary = VERBANUM_PRINT_SERVICE_BINARY;

// A scheduler with one queue, its default destination.
class print_service : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = print_scheduler::unavailable_reason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    scheduler_ = std::make_unique<print_scheduler>(settings_);
    ASSERT_TRUE(scheduler_->running()) << scheduler_->start_log();
    ASSERT_TRUE(scheduler_->add_queue("verbanum_test"));
    if (with_default_) {
      ASSERT_TRUE(scheduler_->make_default("verbanum_test"));
    }
  }

  // One run in a fresh folder whose SERIAL.DAT holds `line`.
  program_result run(const std::string& keys, const environment& extra = {},
                     const std::string& line = start_line) {
    scratch_folder folder;
    folder.write("SERIAL.DAT", line + crlf);
    program_result result = scheduler_->run_program(folder.path(), keys, binary, extra);
    register_after_ = folder.read("SERIAL.DAT");
    return result;
  }

  print_scheduler& scheduler() { return *scheduler_; }

  bool with_default_ = true;
  std::string settings_;  // added to the scheduler's configuration
  std::string register_after_;

 private:
  std::unique_ptr<print_scheduler> scheduler_;
};

TEST_F(print_service, every_run_that_prints_makes_one_job_of_the_reports_bytes) {
  const std::string long_word(100, 'W');
  struct report_case {
    const char* name;
    std::string start_line;
    std::string keys;
    std::string report;
  };
  const report_case cases[] = {
      {"a record stored in the run", start_line, "1\rA\rB\rC\r!\r1\r5\r0\r2\r",
       "RECORD#  5 " + crlf + " WORD IS ABC!" + crlf + "SERIAL# IS  676664.9 " + crlf},
      // The line ends and the 80-column break are the printer channel's.
      {"a long word", "1,\"" + long_word + "!\",2", "0\r1\r",
       "RECORD#  1 " + crlf + " WORD IS " + crlf + long_word.substr(0, 80) + crlf +
           long_word.substr(80) + "!" + crlf + "SERIAL# IS  2 " + crlf},
  };
  std::size_t runs = 0;
  for (const report_case& c : cases) {
    SCOPED_TRACE(c.name);
    const program_result result = run(c.keys, {}, c.start_line);
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_NE(result.output.find(farewell + crlf), std::string::npos);
    ++runs;
    const std::vector<printed_job> jobs = scheduler().printed("verbanum_test", runs);
    ASSERT_EQ(jobs.size(), runs) << "each run is a job of its own";
    EXPECT_EQ(jobs.back().title, "VERBANUM");
    EXPECT_EQ(jobs.back().bytes, c.report);
  }
  EXPECT_EQ(scheduler().all_jobs().size(), runs);
}

TEST_F(print_service, a_choice_below_one_makes_no_job) {
  for (const char* choice : {"0", "0.5", "-3", ""}) {
    SCOPED_TRACE(choice);
    const program_result result = run("0\r" + std::string(choice) + "\r");
    EXPECT_EQ(result.exit_status, 0);
    // The job would have been made before the program ended.
    EXPECT_EQ(scheduler().all_jobs(), std::vector<std::string>{});
  }
  // The listing does show a job once there is one.
  EXPECT_EQ(run("0\r1\r").exit_status, 0);
  EXPECT_EQ(scheduler().all_jobs().size(), 1U);
}

TEST_F(print_service, a_stopped_printer_holds_the_job_and_the_run_succeeds) {
  ASSERT_EQ(scheduler().client({"cupsdisable", "verbanum_test"}).exit_status, 0);
  const program_result result = run("0\r1\r");
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_NE(result.output.find(farewell), std::string::npos);
  EXPECT_EQ(scheduler().unfinished_jobs().size(), 1U);
  EXPECT_EQ(register_after_, closing_file);
}

TEST_F(print_service, the_users_choice_of_default_destination_is_followed) {
  ASSERT_TRUE(scheduler().add_queue("chosen"));
  struct choice_case {
    const char* name;
    environment settings;
    std::vector<std::string> command;  // run first, as a client
  };
  const choice_case cases[] = {
      {"lpoptions -d", {}, {"lpoptions", "-d", "chosen"}},
      {"LPDEST", {{"LPDEST", "chosen"}}, {}},
      {"PRINTER", {{"PRINTER", "chosen"}}, {}},
  };
  std::size_t runs = 0;
  for (const choice_case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.command.empty()) {
      ASSERT_EQ(scheduler().client(c.command).exit_status, 0);
    }
    EXPECT_EQ(run("0\r1\r", c.settings).exit_status, 0);
    ++runs;
    EXPECT_EQ(scheduler().printed("chosen", runs).size(), runs);
    if (!c.command.empty()) {
      ASSERT_EQ(scheduler().client({"lpoptions", "-x", "chosen"}).exit_status, 0);
    }
  }
  EXPECT_EQ(scheduler().printed("verbanum_test", 0).size(), 0U);
}

// The run ends at the first printed character with "Device unavailable";
// the closing line has been written before.
void expect_device_unavailable(const program_result& result, const std::string& register_after) {
  EXPECT_EQ(result.exit_status, 68) << result.output;
  EXPECT_NE(result.output.find("Device unavailable in module VERBANUM at address 2400:0500"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find(farewell), std::string::npos);
  EXPECT_EQ(register_after, closing_file);
}

class no_default : public print_service {
 protected:
  no_default() { with_default_ = false; }
};

TEST_F(no_default, no_default_destination_is_68) {
  const program_result result = run("0\r1\r");
  expect_device_unavailable(result, register_after_);
  EXPECT_EQ(scheduler().all_jobs(), std::vector<std::string>{});
}

TEST_F(print_service, a_destination_refusing_jobs_is_68) {
  ASSERT_EQ(scheduler().client({"cupsreject", "verbanum_test"}).exit_status, 0);
  const program_result result = run("0\r1\r");
  expect_device_unavailable(result, register_after_);
  EXPECT_EQ(scheduler().all_jobs(), std::vector<std::string>{});
}

// The job refused when it is completed: the report was printed, so the run
// ends with its report and no farewell; the job does not stay in the queue.
void expect_device_fault(print_scheduler& scheduler, const program_result& result,
                         const std::string& register_after, const std::string& closing) {
  EXPECT_EQ(result.exit_status, 25) << result.output;
  EXPECT_NE(result.output.find("? 1" + crlf + crlf +
                               "Device fault in module VERBANUM at address 2400:0508" + crlf),
            std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find(farewell), std::string::npos) << result.output;
  EXPECT_EQ(register_after, closing);
  EXPECT_EQ(scheduler.unfinished_jobs(), std::vector<std::string>{});
}

// A driver that takes PostScript and nothing else: the scheduler has no
// filter to make it out of text.
const std::string postscript_only_driver = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "PSONLY.PPD"
*Manufacturer: "VERBANUM tests"
*Product: "(PostScript only)"
*ModelName: "PostScript only"
*ShortNickName: "PostScript only"
*NickName: "PostScript only"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*cupsFilter2: "application/postscript application/vnd.cups-postscript 0 -"
*OpenUI *PageSize/Page Size: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*DefaultPageRegion: A4
*DefaultImageableArea: A4
*ImageableArea A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4: "595 842"
)ppd";

TEST_F(print_service, a_text_document_refused_by_a_postscript_driver_is_25_with_no_farewell) {
  ASSERT_TRUE(scheduler().add_queue("postscript", postscript_only_driver));
  // lp is refused the same text.
  scratch_folder text;
  text.write("report.txt", "RECORD#  4 " + crlf);
  EXPECT_NE(
      scheduler().client({"lp", "-d", "postscript", (text / "report.txt").string()}).exit_status,
      0);
  const program_result result = run("0\r1\r", {{"PRINTER", "postscript"}});
  expect_device_fault(scheduler(), result, register_after_, closing_file);
  EXPECT_EQ(scheduler().all_jobs().size(), 2U) << "lp's and the program's, neither left waiting";
  EXPECT_EQ(scheduler().printed("postscript", 0).size(), 0U);
}

// A scheduler that refuses any request longer than 1000 bytes: only the
// document of a long report is.
class refusing_documents : public print_service {
 protected:
  refusing_documents() { settings_ = "LimitRequestBody 1000\n"; }
};

TEST_F(refusing_documents, a_document_refused_at_its_completion_is_25_with_no_farewell) {
  const std::string line = "1,\"" + std::string(1000, 'W') + "!\",2";
  const program_result result = run("0\r1\r", {}, line);
  expect_device_fault(scheduler(), result, register_after_, "1,\"" + line + "\"" + crlf);
  EXPECT_EQ(scheduler().printed("verbanum_test", 0).size(), 0U);
  // A short report is taken.
  EXPECT_EQ(run("0\r1\r").exit_status, 0);
}

TEST_F(print_service, the_options_saved_for_the_destination_apply_to_the_job_as_for_lp) {
  struct options_case {
    const char* name;
    std::string lpoptions;  // the user's ~/.cups/lpoptions
    std::string copies;
  };
  const options_case cases[] = {
      {"the default's copies", "Default verbanum_test copies=2\n", "2"},
      {"an instance's copies",
       "Dest verbanum_test copies=2\nDefault verbanum_test/three copies=3\n", "3"},
      {"an instance's own options only",
       "Dest verbanum_test copies=2\nDefault verbanum_test/plain\n", "1"},
      {"none saved", "", "1"},
  };
  scratch_folder text;
  text.write("report.txt", "RECORD#  4 " + crlf);
  const std::filesystem::path saved = scheduler().client_folder() / ".cups/lpoptions";
  std::filesystem::create_directories(saved.parent_path());
  std::size_t jobs = 0;
  for (const options_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(saved, std::ios::trunc) << c.lpoptions;
    ASSERT_EQ(scheduler().client({"lp", (text / "report.txt").string()}).exit_status, 0);
    EXPECT_EQ(run("0\r1\r").exit_status, 0);
    jobs += 2;
    const std::vector<printed_job> printed = scheduler().printed("verbanum_test", jobs);
    ASSERT_EQ(printed.size(), jobs);
    EXPECT_EQ(printed[jobs - 1].title, "VERBANUM");
    EXPECT_EQ(printed[jobs - 1].copies, printed[jobs - 2].copies) << "as lp was asked";
    EXPECT_EQ(printed[jobs - 1].copies, c.copies);
  }
}

TEST(print_service_absent, no_scheduler_is_68) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", start_line + crlf);
  // Nothing listens at the socket the client is sent to.
  const environment env = print_client_environment(folder / "cups.sock", folder.path());
  const program_result result =
      testing::run_command_with(folder.path(), "0\r1\r", testing::with_environment(env, {binary}));
  expect_device_unavailable(result, folder.read("SERIAL.DAT"));
}

// A service that takes the connection and the request and never answers.
class silent_service {
 public:
  explicit silent_service(const std::filesystem::path& path) {
    socket_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    listening_ = socket_ >= 0 &&
                 bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                 listen(socket_, 16) == 0;
  }
  ~silent_service() {
    for (int connection : connections_) close(connection);
    if (socket_ >= 0) close(socket_);
  }
  silent_service(const silent_service&) = delete;
  silent_service& operator=(const silent_service&) = delete;
  bool listening() const { return listening_; }

  // Takes a connection and waits until a request has come on it; false when
  // none has within `timeout_ms`. The connection stays open, unanswered.
  bool request_arrived(int timeout_ms) {
    pollfd waiting{socket_, POLLIN, 0};
    if (poll(&waiting, 1, timeout_ms) != 1) return false;
    const int connection = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return false;
    connections_.push_back(connection);
    pollfd request{connection, POLLIN, 0};
    if (poll(&request, 1, timeout_ms) != 1) return false;
    char bytes[4096];
    return read(connection, bytes, sizeof bytes) > 0;
  }

 private:
  int socket_ = -1;
  bool listening_ = false;
  std::vector<int> connections_;
};

// The program on a terminal, its print service one that never answers.
class silent_print_service : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.write("SERIAL.DAT", start_line + crlf);
    ASSERT_TRUE(service_.listening());
    options_.binary = binary;
    options_.directory = folder_.path().string();
    options_.environment = print_client_environment(folder_ / "cups.sock", folder_.path());
  }

  // Ends the run at the menu and stops at the print choice.
  void reach_the_print_choice(testing::terminal_harness& t) {
    ASSERT_TRUE(t.start());
    ASSERT_TRUE(t.wait_for_row(4, "?")) << t.dump();
    t.type("0\r");
    ASSERT_TRUE(t.wait_for_row(6, "?")) << t.dump();
  }

  scratch_folder folder_;
  silent_service service_{folder_ / "cups.sock"};
  testing::terminal_options options_;
};

TEST_F(silent_print_service, a_service_that_never_answers_is_24_within_the_bound) {
  testing::terminal_harness t(options_);
  const std::string before = t.stty_settings();
  reach_the_print_choice(t);
  const auto asked = std::chrono::steady_clock::now();
  t.type("1\r");
  // The service is given 10 s to answer.
  ASSERT_TRUE(t.wait_for_text("Device timeout in module VERBANUM at address 2400:0500", 20000))
      << t.dump();
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::seconds(9));
  // Keys typed before the key wait listens are dropped.
  ASSERT_TRUE(t.wait_until([&] {
    return t.output().find("Hit any key") != std::string::npos && t.waiting_for_input();
  })) << t.dump();
  EXPECT_EQ(t.row_showing(farewell), 0);
  t.type("x");
  ASSERT_TRUE(t.wait_for_exit()) << t.dump();
  EXPECT_EQ(t.status().code, 24);
  EXPECT_EQ(t.stty_settings(), before);
  EXPECT_EQ(folder_.read("SERIAL.DAT"), closing_file);
}

TEST_F(silent_print_service, a_terminating_signal_while_the_service_is_awaited_ends_the_run_by_it) {
  testing::terminal_harness t(options_);
  const std::string before = t.stty_settings();
  reach_the_print_choice(t);
  t.type("1\r");
  ASSERT_TRUE(service_.request_arrived(5000)) << t.dump();
  t.signal(SIGTERM);
  // Well within the 10 s the service would be given.
  ASSERT_TRUE(t.wait_for_exit(5000)) << t.dump();
  EXPECT_EQ(t.status().signal, SIGTERM);
  EXPECT_EQ(t.row_showing("Device timeout"), 0) << t.dump();
  EXPECT_EQ(t.stty_settings(), before);
  EXPECT_EQ(folder_.read("SERIAL.DAT"), closing_file);
}

}  // namespace
}  // namespace verbanum
