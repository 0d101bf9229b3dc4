// Character devices: a file channel with the device mark, and the printer
// channel, both on a pseudo-terminal the test reads.
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "support/io_channel_fixture.h"
#include "support/pseudo_terminal.h"
#include "support/scripted_file_system.h"

namespace verbanum::testing {
namespace {

// Checks what reaches a character device when statements run through a channel, and which error
// comes out when the device refuses. Most tests link a file name to a pseudo-terminal, open or
// select a channel, put text on `current_destination()` and compare `terminal.sent_so_far()`,
// which gives just the bytes that came since the last look. The printer tests share `print` and
// `print_line`, and the column lives on between statements until the channels are closed. The
// `printer_failure` tests use no terminal: they install a scripted printer port and check how its
// report is sorted into an error number.
class device_test : public channel_fixture {
 protected:
  // A skip raised in SetUp keeps the test body from running, so tests can use `terminal` without
  // asking again whether it is ready.
  void SetUp() override {
    channel_fixture::SetUp();
    if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal can be had here";
  }
  // Makes `name` in the test's folder stand for the terminal.
  void link(const char* name) { ASSERT_EQ(symlink(terminal.device().c_str(), name), 0); }

  pseudo_terminal terminal;
};

using device_channel = device_test;

TEST_F(device_channel, writing_sends_bytes_unchanged_but_never_a_1a) {
  link("SERIAL.DAT");
  open_channel("SERIAL.DAT", 1, channel_mode::writing);
  select_output_channel(1);
  destination& to = current_destination();
  // The literal is split because a hex escape takes in every hex digit after it: `\x1AB` would be
  // one escape, not 1A and then B.
  to.put_text(
      "A\x1A"
      "B");
  // One byte is held until the next is put or the statement ends.
  EXPECT_EQ(terminal.sent_so_far(), "A");
  to.end_line();
  // Ending the statement lets the held byte go; without it the LF would still be missing from the
  // next look at the terminal.
  to.end_statement();
  EXPECT_EQ(terminal.sent_so_far(), "B\r\n");
  // The close must add nothing, so an end mark of 1A sent here would fail the check below.
  close_channels({1});
  EXPECT_EQ(terminal.sent_so_far(), "");
  // Written in place: no copy was made beside the link.
  EXPECT_EQ(names_in("."), std::vector<std::string>{"SERIAL.DAT"});
}

TEST_F(device_channel, reading_takes_1a_as_an_ordinary_byte) {
  link("SERIAL.DAT");
  open_channel("SERIAL.DAT", 1, channel_mode::reading);
  terminal.type(
      "AB\x1A"
      "C\r\nD\r\n");
  select_input_channel(1);
  EXPECT_EQ(read_channel_line().view(),
            "AB\x1A"
            "C");
  // The input channel is selected anew for each line. The second read starts at D, so the first
  // one took the whole CR LF with it.
  select_input_channel(1);
  EXPECT_EQ(read_channel_line().view(), "D");
}

TEST_F(device_channel, a_terminal_that_refuses_raw_mode_is_57_and_stays_closed) {
  link("SERIAL.DAT");
  scripted_file_system files(host::posix_file_system());
  use_files(files);
  // Raw mode is refused after the device has been opened, which is why the handle has to be given
  // back.
  files.fail(file_call::set_raw_mode, EIO);
  EXPECT_EQ(error_of([] { open_channel("SERIAL.DAT", 1, channel_mode::writing); }),
            error::device_io_error);
  EXPECT_EQ(error_of([] { select_output_channel(1); }), error::bad_file_name_or_number);
  // The handle was given back: every open has had its close.
  EXPECT_EQ(files.count(file_call::close), files.count(file_call::open_for_writing));
}

TEST_F(device_channel, a_failed_write_on_a_device_is_57) {
  link("SERIAL.DAT");
  scripted_file_system files(host::posix_file_system());
  use_files(files);
  // On a device the system's own reason makes no difference: even ENOSPC gives 57 and not
  // `disk_full`.
  for (int system_error : {0, ENOSPC, EACCES}) {
    SCOPED_TRACE(system_error);
    files.reset();
    files.fail(file_call::write, system_error);
    EXPECT_EQ(error_of([] { store_line("AB"); }), error::device_io_error);
  }
}

// --- The printer ----------------------------------------------------------

using printer = device_test;

// Puts `chars` on the printer channel as one statement, without a line end.
void print(const std::string& chars) {
  select_printer();
  current_destination().put_text(chars);
  // No line end comes first, so the column stays where the text left it and the next statement
  // goes on from there.
  current_destination().end_statement();
}

void print_line(const std::string& chars) {
  select_printer();
  current_destination().put_text(chars);
  current_destination().end_line();
  current_destination().end_statement();
}

TEST_F(printer, the_bytes_and_line_ends_are_exact) {
  // Exactly the printer's width: the 80th character alone brings a CR LF, before any further
  // character is put.
  const std::string x80(80, 'x');
  struct printer_case {
    const char* name;
    // Kept as a function so that the statements run in the loop, after the link for their case has
    // been made.
    std::function<void()> statements;
    std::string sent;
  };
  // The width is counted in columns, not bytes. "ABC\b" ends at column 2, so 78 more characters
  // reach 80 and bring the CR LF. After "ABC\r" the count is back at 0, so 79 characters bring
  // none. Unlike the file channel above, the printer passes 1A on. `print_line(x80)` sends two
  // line ends, one for the full width and one of its own.
  const std::vector<printer_case> cases = {
      {"80 characters then a line end", [&] { print_line(x80); }, x80 + "\r\n\r\n"},
      {"81 characters", [&] { print(x80 + "y"); }, x80 + "\r\ny"},
      {"81 characters then a line end", [&] { print_line(x80 + "y"); }, x80 + "\r\ny\r\n"},
      {"two report lines",
       [] {
         print_line("RECORD# 5");
         print_line("WORD ABC!");
       },
       "RECORD# 5\r\nWORD ABC!\r\n"},
      {"backspace takes a column back", [] { print("ABC\b" + std::string(78, 'x')); },
       "ABC\b" + std::string(78, 'x') + "\r\n"},
      {"backspace at column 0", [&] { print("\b" + x80); }, "\b" + x80 + "\r\n"},
      {"other control bytes keep the column", [&] { print("\x07\x1A" + x80); },
       "\x07\x1A" + x80 + "\r\n"},
      {"a CR always brings its LF", [] { print("AB\rCD"); }, "AB\r\nCD"},
      {"an LF of its own is sent", [] { print("A\nB"); }, "A\nB"},
      {"the column carries over between statements",
       [] {
         print("ABC");
         // 3 columns from the first statement and 77 here make 80, so the CR LF comes in the
         // second statement.
         print(std::string(77, 'x'));
       },
       "ABC" + std::string(77, 'x') + "\r\n"},
      {"a CR resets the column", [] { print("ABC\r" + std::string(79, 'x')); },
       "ABC\r\n" + std::string(79, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // `symlink` fails on a name that exists, so the last case's link goes first; ENOENT is the
    // first case, which has none.
    ASSERT_EQ(unlink("PRINTER.DEV") == 0 || errno == ENOENT, true);
    link("PRINTER.DEV");
    c.statements();
    EXPECT_EQ(terminal.sent_so_far(), c.sent);
    EXPECT_FALSE(terminal.timed_out);
    // Closing also starts the column over: "81 characters" ends at column 1, yet the case after it
    // again has room for 80.
    close_all_channels();
    EXPECT_EQ(terminal.sent_so_far(), "");  // nothing at the close
  }
}

TEST_F(printer, the_column_and_width_are_the_printers) {
  link("PRINTER.DEV");
  select_printer();
  destination& to = current_destination();
  EXPECT_EQ(to.line_width(), 80);
  to.put_text("ABC");
  EXPECT_EQ(to.current_column(), 3);
  to.end_line();
  EXPECT_EQ(to.current_column(), 0);
}

TEST_F(printer, no_printer_is_68_at_the_first_character_only) {
  store_line("5,\"ABC!\",676664.9");
  select_printer();  // a print choice that prints nothing never looks
  // No link was made, so there is no printer to find, yet a statement without a character ends
  // without an error.
  current_destination().end_statement();
  EXPECT_EQ(error_of([] { print_line("RECORD# 5"); }), error::device_unavailable);
  EXPECT_EQ(read_file("SERIAL.DAT"), "5,\"ABC!\",676664.9\r\n");
  EXPECT_EQ(error_of([] { close_all_channels(); }), 0);
}

TEST_F(printer, a_printer_that_is_no_character_device_is_68) {
  write_file("PRINTER.DEV", "");
  EXPECT_EQ(error_of([] { print_line("A"); }), error::device_unavailable);
  // The refused character must not have been written into the ordinary file.
  EXPECT_EQ(read_file("PRINTER.DEV"), "");
  close_all_channels();
  ASSERT_EQ(unlink("PRINTER.DEV"), 0);
  ASSERT_EQ(mkdir("PRINTER.DEV", 0755), 0);
  EXPECT_EQ(error_of([] { print_line("A"); }), error::device_unavailable);
}

// A printer whose every byte is refused as scripted.
class refusing_printer final : public host::printer_port {
 public:
  explicit refusing_printer(const host::printer_failure& failure) : failure_(failure) {}
  bool open(host::printer_failure&) override { return true; }
  // Reports the scripted failure and takes no byte, whichever byte it is given.
  bool send(unsigned char, host::printer_failure& failure) override {
    failure = failure_;
    return false;
  }
  bool close(host::printer_failure&) override { return true; }

 private:
  host::printer_failure failure_;
};

TEST(printer_failure, a_refused_byte_is_sorted_by_what_the_printer_reports) {
  struct failure_case {
    const char* name;
    host::printer_failure failure;
    int error;
  };
  // Order matters where several flags are set: no room or paper out wins over off line, and off
  // line wins over the error line. With none of them, EIO and 0 alike give `device_unavailable`.
  const std::vector<failure_case> cases = {
      {"no room", {ENOSPC, false, false, false, false, {}}, error::out_of_paper},
      {"paper out", {EIO, true, false, false, false, {}}, error::out_of_paper},
      {"paper out while off line", {EIO, true, true, true, false, {}}, error::out_of_paper},
      {"off line", {EIO, false, true, false, false, {}}, error::device_timeout},
      {"switched off: off line and error line",
       {EIO, false, true, true, false, {}},
       error::device_timeout},
      {"error line", {EIO, false, false, true, false, {}}, error::device_fault},
      {"any other failure", {EIO, false, false, false, false, {}}, error::device_unavailable},
      {"nothing taken, nothing said",
       {0, false, false, false, false, {}},
       error::device_unavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    refusing_printer printer(c.failure);
    host::install({nullptr, nullptr, &host::posix_file_system(), &printer, nullptr});
    EXPECT_EQ(error_of([] { print("A"); }), c.error);
    // The channels are closed while this case's `printer` still exists, since the host holds only
    // a pointer to it.
    close_all_channels();
  }
}

// A printer that takes every byte and refuses them all at the close.
class refusing_at_close_printer final : public host::printer_port {
 public:
  explicit refusing_at_close_printer(const host::printer_failure& failure) : failure_(failure) {}
  bool open(host::printer_failure&) override { return true; }
  bool send(unsigned char, host::printer_failure&) override { return true; }
  bool close(host::printer_failure& failure) override {
    // Counted before the refusal is returned, so a second try at closing would show as 2.
    ++closes;
    failure = failure_;
    return false;
  }
  int closes = 0;

 private:
  host::printer_failure failure_;
};

TEST(printer_failure, a_refusal_at_the_close_is_raised_once_with_the_printer_let_go) {
  struct close_case {
    const char* name;
    host::printer_failure failure;
    int error;
  };
  // The system error is 0 in both cases, so the flags alone decide the number.
  const std::vector<close_case> cases = {
      {"a job refused", {0, false, false, true, false, {}}, error::device_fault},
      {"no answer in time", {0, false, true, false, false, {}}, error::device_timeout},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    refusing_at_close_printer printer(c.failure);
    host::install({nullptr, nullptr, &host::posix_file_system(), &printer, nullptr});
    // Each byte is taken, so this statement raises nothing and the error can come only from the
    // close.
    print_line("A");
    EXPECT_EQ(error_of([] { close_all_channels(); }), c.error);
    // The failed close has already let the channel go, so a second one finds nothing to close and
    // the port is not called again.
    EXPECT_EQ(error_of([] { close_all_channels(); }), 0);
    EXPECT_EQ(printer.closes, 1);
  }
}

}  // namespace
}  // namespace verbanum::testing
