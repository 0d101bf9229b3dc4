// The cause on standard error of the print service's failures: each of the
// reasons that make the printer unavailable, a job refused, a service that
// never answers, told apart in the line beside the report.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "support/print_scheduler.h"
#include "support/program_run.h"

namespace verbanum {
namespace {

using testing::environment;
using testing::print_scheduler;
using testing::program_result;
using testing::scratch_folder;

using namespace testing::print_run;
// The build supplies this path. It reaches the shell as an argument of its own in print_with, so
// its characters need no quoting there.
const std::string binary = VERBANUM_PRINT_SERVICE_BINARY;

// A driver that takes PostScript only: a text document is refused.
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

// The run ends the dialogue and asks for the report; its standard error.
struct printing_run {
  program_result result;
  // Everything the run wrote to standard error, final newline included, so an extra line breaks
  // the comparison as surely as a wrong one.
  std::string error_line;
};

// Each call starts from a fresh folder with a one-line SERIAL.DAT, so runs share no register. Only
// `env` and the state of the print service differ between calls.
printing_run print_with(const environment& env) {
  scratch_folder folder;
  scratch_folder elsewhere;
  folder.write("SERIAL.DAT", start_line + crlf);
  // Kept in a second folder, so that the program's working folder holds no file of the test's. The
  // path goes between single quotes in the shell command and must not contain one itself.
  const std::string errors = (elsewhere / "errors.txt").string();
  // The shell takes the argument after the command string as $0, here the binary. It redirects
  // standard error to the file, which keeps it out of `result.output`, and exec then puts the
  // program in the shell's place, so the exit status is the program's own.
  printing_run run{testing::run_command_with(
                       folder.path(), "0\r1\r",
                       testing::with_environment(
                           env, {"/bin/sh", "-c", "exec \"$0\" 2> '" + errors + "'", binary}),
                       30),
                   ""};
  run.error_line = elsewhere.read("errors.txt");
  return run;
}

TEST(print_service_cause, each_failure_of_the_service_names_its_cause) {
  const std::string reason = print_scheduler::unavailable_reason();
  if (!reason.empty()) GTEST_SKIP() << reason;
  print_scheduler scheduler;
  ASSERT_TRUE(scheduler.running()) << scheduler.start_log();
  // Neither queue is made the default here: the first case needs a service without one.
  ASSERT_TRUE(scheduler.add_queue("q"));
  ASSERT_TRUE(scheduler.add_queue("postscript", postscript_only_driver));
  environment env = scheduler.client_environment();
  // Builds a new list on every call and leaves `env` as it was, so one case's variables don't
  // carry over into the next.
  const auto with = [&](const environment& extra) {
    environment all = env;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  struct service_case {
    const char* name;
    // Runs just before the program does. What it changes in the scheduler stays changed for the
    // cases after it.
    std::function<void()> before;
    environment extra;
    int status;
    std::string line;
  };
  const std::string unavailable = "verbanum: Device unavailable: ";
  scratch_folder nowhere;
  const std::string no_server = (nowhere / "cups.sock").string();
  // A socket left by a service that has gone: there, but nobody listens.
  const std::string gone_server = (nowhere / "gone.sock").string();
  {
    const int gone = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy() writes no terminator. The zeroed address and the byte held back supply it; a path too
    // long for sun_path would be cut short.
    gone_server.copy(address.sun_path, sizeof address.sun_path - 1);
    // bind() creates the socket file and close() doesn't remove it. With no listen(), a connection
    // is refused, whereas at `no_server` no file exists at all.
    ASSERT_EQ(bind(gone, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(gone);
  }
  // The order matters. The second case makes q the default, the rejecting case names no printer
  // and so relies on that, and q still rejects jobs afterwards, which is why the last case prints
  // to the other queue.
  const service_case cases[] = {
      {"no default destination",
       [] {},
       {},
       68,
       unavailable + "no default destination (lpoptions -d, PRINTER, LPDEST or the server's)\n"},
      {"an unknown PRINTER",
       [&] { ASSERT_TRUE(scheduler.make_default("q")); },
       {{"PRINTER", "nosuch"}},
       68,
       unavailable + "printer \"nosuch\" (PRINTER): no such destination\n"},
      {"an unknown LPDEST",
       [] {},
       {{"LPDEST", "nosuch"}},
       68,
       unavailable + "printer \"nosuch\" (LPDEST): no such destination\n"},
      {"a queue rejecting jobs",
       [&] {
         ASSERT_EQ(scheduler.client({"cupsreject", "q"}).exit_status, 0);
       },
       {},
       68,
       unavailable + "printer \"q\": not accepting jobs\n"},
      {"CUPS_SERVER naming nothing",
       [] {},
       {{"CUPS_SERVER", no_server}},
       68,
       unavailable + "print service \"" + no_server + "\": cannot be reached (no such socket)\n"},
      {"CUPS_SERVER naming a socket nobody listens at",
       [] {},
       {{"CUPS_SERVER", gone_server}},
       68,
       unavailable + "print service \"" + gone_server +
           "\": cannot be reached (Connection refused)\n"},
      {"CUPS_SERVER naming a TCP port nobody listens at",
       [] {},
       {{"CUPS_SERVER", "127.0.0.1:1"}},
       68,
       unavailable + "print service \"127.0.0.1:1\": cannot be reached (Connection refused)\n"},
      {"a text document refused",
       [] {},
       {{"PRINTER", "postscript"}},
       25,
       "verbanum: Device fault: printer \"postscript\": the job was refused at its completion\n"},
  };
  for (const service_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed ASSERT inside `before` leaves only that lambda; the program still runs and the
    // checks below are still made.
    c.before();
    const printing_run run = print_with(with(c.extra));
    EXPECT_EQ(run.result.exit_status, c.status) << run.result.output;
    EXPECT_EQ(run.error_line, c.line);
    // The screen's report is the one it always was, and ends the output.
    EXPECT_TRUE(run.result.output.ends_with(" in module VERBANUM at address 2400:0500" + crlf) ||
                run.result.output.ends_with(" in module VERBANUM at address 2400:0508" + crlf))
        << run.result.output;
  }
}

// A service that takes the connection and never answers: the bound of 10 s
// passes and the run ends with 24.
TEST(print_service_cause, a_service_that_never_answers_is_named) {
  scratch_folder folder;
  const std::string path = (folder / "cups.sock").string();
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // The kernel completes a connection as soon as it is queued, without accept(), so the client
  // connects and then waits for its answer.
  ASSERT_EQ(listen(listener, 16), 0);  // connections wait, never taken
  const printing_run run = print_with(testing::print_client_environment(path, folder.path()));
  // Only after the run: closing the listener earlier would break off the waiting connection and
  // give another failure than the timeout.
  close(listener);
  EXPECT_EQ(run.result.exit_status, 24) << run.result.output;
  EXPECT_EQ(run.error_line,
            "verbanum: Device timeout: print service \"" + path +
                "\": the print service stopped answering (no answer within 10 s)\n");
}

}  // namespace
}  // namespace verbanum
