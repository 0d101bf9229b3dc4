// File channels on real files: the line rules, the bytes written, and the
// channel and selection errors.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <variant>
#include <vector>

#include "lifecycle/ends.h"
#include "support/io_channel_fixture.h"

namespace verbanum::testing {
namespace {

using reading = channel_fixture;

// One read of a line: the text it gives, or the error it raises.
struct read_result {
  // Left empty when the read raises an error, because the assignment in read_next() is then never
  // reached.
  std::string line;
  int error = 0;
};

// Reads on channel 1 only, so a test must have opened its file there first. The channel is
// selected again before each read, and the text is copied into a std::string so the result owns
// its characters after the lambda ends.
read_result read_next() {
  read_result result;
  result.error = error_of([&] {
    select_input_channel(1);
    result.line = std::string(read_channel_line().view());
  });
  return result;
}

struct line_case {
  const char* name;
  std::string bytes;
  // The list may stop before the end of the file: the case with a zero byte checks one line and
  // leaves the rest unread.
  std::vector<read_result> reads;  // in order, on one open channel
};

// Cases pair this with an empty text that is only a filler, since the text is not compared when an
// error is expected.
const int eof = error::input_past_end_of_file;

TEST_F(reading, lines_come_out_as_the_line_rules_say) {
  const std::string long_line(600, 'x');
  // With the CR at index 511, the byte that tells whether an LF belongs to it is at index 512, in
  // the next 512 bytes. In the case below that byte is Z, which must not be lost: it has to come
  // out as the next line.
  const std::string across(511, 'y');  // CR as the last byte of the first 512
  const std::vector<line_case> cases = {
      {"empty file", "", {{"", eof}}},
      {"leading end-of-file byte", "\x1A" + old_file, {{"", eof}}},
      {"last line without CR LF", old_line, {{old_line}, {"", eof}}},
      {"CR LF lines", "ONE\r\nTWO\r\n", {{"ONE"}, {"TWO"}, {"", eof}}},
      {"LF-only lines, as echo makes them",
       "ONE\nTWO\nTHREE\n",
       {{"ONE"}, {"TWO"}, {"THREE"}, {"", eof}}},
      {"LF then CR: two line ends", "A\n\rB\n\nC", {{"A"}, {""}, {"B"}, {""}, {"C"}, {"", eof}}},
      {"mixed line ends", "A\r\nB\nC\r\n", {{"A"}, {"B"}, {"C"}, {"", eof}}},
      {"LF as the last byte of the first 512",
       std::string(511, 'y') + "\nZ",
       {{std::string(511, 'y')}, {"Z"}, {"", eof}}},
      {"CR alone ends the line", "A\rB\r\n", {{"A"}, {"B"}, {"", eof}}},
      {"empty line between", "A\r\n\r\nB", {{"A"}, {""}, {"B"}, {"", eof}}},
      {"end-of-file byte inside a line",
       "AB\x1A"
       "C\r\n",
       {{"AB"}, {"", eof}}},
      {"end-of-file byte after CR",
       "A\r\x1A"
       "B",
       {{"A"}, {"", eof}}},
      {"zero bytes dropped", std::string("A\0B\r\n", 5), {{"AB"}}},
      {"blanks and quotes kept", "  \"A\", 1 \r\n", {{"  \"A\", 1 "}}},
      {"600 characters whole", long_line + "\r\n", {{long_line}, {"", eof}}},
      {"put-back across a buffer", across + "\rZ", {{across}, {"Z"}, {"", eof}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same file, so the cases must run one after another, with the
    // channel closed in between.
    write_file("SERIAL.DAT", c.bytes);
    open_channel("SERIAL.DAT", 1, channel_mode::reading);
    for (const auto& expected : c.reads) {
      const read_result got = read_next();
      EXPECT_EQ(got.error, expected.error);
      // The error is compared in both outcomes, the text only after a successful read.
      if (expected.error == 0) {
        EXPECT_EQ(got.line, expected.line);
      }
    }
    // Frees number 1 for the next case; opening a number that is still open raises
    // file_already_open.
    close_channels({1});
  }
}

TEST_F(reading, a_line_holds_at_most_32766_characters) {
  // The two lines sit on either side of the limit: 32766 characters are read whole, one more
  // raises an error instead of giving a shortened line.
  write_file("SERIAL.DAT", std::string(32766, 'a') + "\r\n" + std::string(32767, 'b') + "\r\n");
  open_channel("SERIAL.DAT", 1, channel_mode::reading);
  EXPECT_EQ(read_next().line.size(), 32766u);
  EXPECT_EQ(read_next().error, error::illegal_function_call);
}

TEST_F(reading, a_line_that_does_not_fit_the_text_store_is_error_14) {
  write_file("SERIAL.DAT", std::string(200, 'a') + "\r\n");
  open_channel("SERIAL.DAT", 1, channel_mode::reading);
  // The limit is set relative to what is already in use, leaving room for 100 characters when the
  // line has 200. It is lowered after the open, so that only the read runs under it.
  set_text_store_capacity(text_store_used() + 100);
  // Kept in a local so that the full capacity is back before the check, and a failure cannot leave
  // later tests with the small store.
  const int got = read_next().error;
  set_text_store_capacity(text_store_capacity);
  EXPECT_EQ(got, error::out_of_string_space);
}

TEST_F(reading, an_absent_file_is_53_and_is_not_created) {
  EXPECT_EQ(error_of([] { open_channel("SERIAL.DAT", 1, channel_mode::reading); }),
            error::file_not_found);
  EXPECT_FALSE(file_exists("SERIAL.DAT"));
}

using writing = channel_fixture;

TEST_F(writing, one_line_gives_exactly_its_bytes_and_cr_lf) {
  write_file("SERIAL.DAT", old_file);
  const std::string line = "5,\"ABC!\",676664.9";
  store_line(line);
  EXPECT_EQ(read_file("SERIAL.DAT"), line + "\r\n");
  // A line longer than the buffer, with 0x1A bytes of its own: they are
  // dropped, so the line reads back whole.
  const std::string long_line = "\x1A" + std::string(1300, 'q') + "\x1A" + "z\x1A";
  // 1304 characters go in; the three 0x1A bytes are dropped, at the start, in the middle and at
  // the end, which leaves 1301 and the CR LF.
  store_line(long_line);
  EXPECT_EQ(read_file("SERIAL.DAT"), std::string(1300, 'q') + "z\r\n");
  EXPECT_EQ(read_first_line(), std::string(1300, 'q') + "z");
  // The store must leave no second file beside the register.
  EXPECT_EQ(names_in("."), std::vector<std::string>{"SERIAL.DAT"});
}

TEST_F(writing, a_channel_closed_unused_leaves_an_empty_file) {
  write_file("SERIAL.DAT", old_file);
  open_channel("SERIAL.DAT", 1, channel_mode::writing);
  // Until the close the file keeps its old contents.
  EXPECT_EQ(read_file("SERIAL.DAT"), old_file);
  // The close alone replaces the old contents, even though no text was put.
  close_channels({1});
  EXPECT_EQ(read_file("SERIAL.DAT"), "");
}

TEST_F(writing, a_new_file_gets_the_bits_a_new_file_gets) {
  // A new file asks for 0666, and the mask 027 takes away group write and all access for others:
  // 0666 & ~027 = 0640. The mask belongs to the whole process, so it is put back before the first
  // assertion can leave the test.
  const mode_t before = umask(027);
  store_line("1");
  umask(before);
  struct stat facts {};
  ASSERT_EQ(stat("SERIAL.DAT", &facts), 0);
  EXPECT_TRUE(S_ISREG(facts.st_mode));
  EXPECT_EQ(facts.st_mode & 07777, 0640u);
  EXPECT_EQ(read_file("SERIAL.DAT"), "1\r\n");
}

TEST_F(writing, the_column_counts_printable_characters_since_the_last_cr) {
  write_file("SERIAL.DAT", old_file);
  open_channel("SERIAL.DAT", 1, channel_mode::writing);
  select_output_channel(1);
  destination& to = current_destination();
  EXPECT_EQ(to.line_width(), 255);
  // The two control bytes reach the file, as the last check shows, but only A and B move the
  // column.
  to.put_text("AB\x07\x08");
  EXPECT_EQ(to.current_column(), 2);
  // 2 + 300 = 302, past the width of 255, and no line end is put in between.
  to.put_text(std::string(300, 'c'));
  EXPECT_EQ(to.current_column(), 302);  // never broken for width
  to.end_line();
  EXPECT_EQ(to.current_column(), 0);
  to.end_statement();
  close_channels({1});
  EXPECT_EQ(read_file("SERIAL.DAT"), "AB\x07\x08" + std::string(300, 'c') + "\r\n");
}

TEST_F(writing, a_read_back_after_a_store_gives_the_stored_line) {
  write_file("SERIAL.DAT", old_file);
  EXPECT_EQ(read_first_line(), old_line);
  store_line("5,\"ABC!\",676664.9");
  EXPECT_EQ(read_first_line(), "5,\"ABC!\",676664.9");
}

using channel_errors = channel_fixture;

TEST_F(channel_errors, numbers_names_and_modes_are_checked) {
  write_file("SERIAL.DAT", old_file);
  write_file("OTHER.DAT", old_file);
  struct error_case {
    const char* name;
    // A plain function pointer is enough because none of the lambdas in the table captures
    // anything.
    void (*action)();
    int error;
  };
  const std::vector<error_case> cases = {
      {"channel 0", [] { open_channel("SERIAL.DAT", 0, channel_mode::reading); },
       error::bad_file_name_or_number},
      {"channel 256", [] { open_channel("SERIAL.DAT", 256, channel_mode::writing); },
       error::bad_file_name_or_number},
      {"empty name", [] { open_channel("", 1, channel_mode::reading); },
       error::bad_file_name_or_number},
      {"star", [] { open_channel("SER*.DAT", 1, channel_mode::reading); }, error::bad_file_name},
      {"question mark", [] { open_channel("SER?.DAT", 1, channel_mode::writing); },
       error::bad_file_name},
      {"control byte", [] { open_channel("SER\x01.DAT", 1, channel_mode::reading); },
       error::bad_file_name},
      {"number already open",
       [] {
         open_channel("SERIAL.DAT", 1, channel_mode::reading);
         // A different file, so that the clash can only come from the number.
         open_channel("OTHER.DAT", 1, channel_mode::reading);
       },
       error::file_already_open},
      {"same file for writing on another channel",
       [] {
         open_channel("SERIAL.DAT", 1, channel_mode::reading);
         // The lower-case name counts as the same file as SERIAL.DAT, and the channel number
         // differs, so the clash comes from the name.
         open_channel("serial.dat", 2, channel_mode::writing);
       },
       error::file_already_open},
      {"reading a channel that is not open",
       [] {
         select_input_channel(3);
         read_channel_line();
       },
       error::bad_file_name_or_number},
      {"reading channel 0",
       [] {
         select_input_channel(0);
         read_channel_line();
       },
       error::bad_file_name_or_number},
      {"reading a writing channel",
       [] {
         // The two wrong directions differ: reading a writing channel reports the end of the file,
         // while writing a reading channel is a bad file mode.
         open_channel("SERIAL.DAT", 1, channel_mode::writing);
         select_input_channel(1);
         read_channel_line();
       },
       error::input_past_end_of_file},
      {"writing a channel that is not open", [] { select_output_channel(2); },
       error::bad_file_name_or_number},
      {"writing a reading channel",
       [] {
         open_channel("SERIAL.DAT", 1, channel_mode::reading);
         select_output_channel(1);
       },
       error::bad_file_mode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(c.action), c.error);
    // An empty list closes what the case left open; several cases leave channel 1 open and later
    // ones open it again.
    close_channels({});
  }
}

TEST_F(channel_errors, every_refused_character_in_a_name_is_64) {
  for (const char* name : {"A\"B", "A+B", "A,B", "A:B", "A;B", "A<B", "A=B", "A>B", "A[B", "A]B",
                           "A|B", "A\x7F", "A\x1F"}) {
    SCOPED_TRACE(name);
    // Each name has its special character second, so name[1] tells the cases apart. 0x7F is the
    // exception to the test's name: it is accepted in a name, and the open then fails only because
    // no such file exists.
    const int expected = name[1] == '\x7F' ? error::file_not_found : error::bad_file_name;
    EXPECT_EQ(error_of([name] { open_channel(name, 1, channel_mode::reading); }), expected);
  }
}

TEST_F(channel_errors, reading_the_same_file_on_two_channels_is_allowed) {
  write_file("SERIAL.DAT", old_file);
  open_channel("SERIAL.DAT", 1, channel_mode::reading);
  open_channel("SERIAL.DAT", 2, channel_mode::reading);
  // Channel 2 was opened last, and its first read gives the first line of the file.
  select_input_channel(2);
  EXPECT_EQ(read_channel_line(), old_line);
  close_channels({1, 2});
}

TEST_F(channel_errors, closing_a_channel_that_is_not_open_does_nothing) {
  // Numbers that open_channel() refuses, such as 0, are passed over here just like valid ones that
  // are not open.
  close_channels({1, 7, 0, 300});
  write_file("SERIAL.DAT", old_file);
  open_channel("SERIAL.DAT", 1, channel_mode::reading);
  close_channels({1});
  close_channels({1});
  // Its number may be opened again.
  open_channel("SERIAL.DAT", 1, channel_mode::reading);
}

TEST_F(channel_errors, a_directory_named_serial_dat_is_75_either_way) {
  ASSERT_EQ(mkdir("SERIAL.DAT", 0755), 0);
  EXPECT_EQ(error_of([] { open_channel("SERIAL.DAT", 1, channel_mode::reading); }),
            error::path_file_access_error);
  EXPECT_EQ(error_of([] { open_channel("SERIAL.DAT", 1, channel_mode::writing); }),
            error::path_file_access_error);
  // The directory is still there, and the refused open for writing left nothing beside it.
  EXPECT_EQ(names_in("."), std::vector<std::string>{"SERIAL.DAT"});
}

TEST_F(channel_errors, a_missing_directory_on_the_path_is_76_either_way) {
  EXPECT_EQ(error_of([] { open_channel("NOWHERE/SERIAL.DAT", 1, channel_mode::reading); }),
            error::path_not_found);
  EXPECT_EQ(error_of([] { open_channel("NOWHERE/SERIAL.DAT", 1, channel_mode::writing); }),
            error::path_not_found);
}

// At the start as once the run is under way; a link to a missing file in a
// folder that is there is a missing file.
TEST_F(channel_errors, a_link_into_a_missing_directory_is_76_either_way) {
  // symlink() does not check its target, so both links can be made dangling. Here the target's
  // folder is missing too; for OTHER.DAT below only the file is, which gives the other error.
  ASSERT_EQ(symlink("NOWHERE/x", "SERIAL.DAT"), 0);
  EXPECT_EQ(error_of([] { open_channel("SERIAL.DAT", 1, channel_mode::reading); }),
            error::path_not_found);
  EXPECT_EQ(error_of([] { open_channel("SERIAL.DAT", 1, channel_mode::writing); }),
            error::path_not_found);
  ASSERT_EQ(symlink("MISSING.DAT", "OTHER.DAT"), 0);
  EXPECT_EQ(error_of([] { open_channel("OTHER.DAT", 1, channel_mode::reading); }),
            error::file_not_found);
}

TEST_F(channel_errors, a_removed_current_directory_is_68_either_way) {
  ASSERT_EQ(mkdir("gone", 0755), 0);
  ASSERT_EQ(chdir("gone"), 0);
  // Removed by its full path, since the process is standing inside it and rmdir() refuses ".".
  // From then on a relative name has no folder to be looked up in.
  ASSERT_EQ(rmdir((folder.path() + "/gone").c_str()), 0);
  EXPECT_EQ(error_of([] { open_channel("SERIAL.DAT", 1, channel_mode::reading); }),
            error::device_unavailable);
  EXPECT_EQ(error_of([] { open_channel("SERIAL.DAT", 1, channel_mode::writing); }),
            error::device_unavailable);
}

TEST_F(channel_errors, the_end_routine_writes_out_and_closes_every_channel) {
  start_file_services();
  write_file("SERIAL.DAT", old_file);
  open_channel("SERIAL.DAT", 1, channel_mode::writing);
  select_output_channel(1);
  // No line end and no close follow, so the end routine itself has to bring this text to the file,
  // and it adds no CR LF of its own.
  current_destination().put_text("9");
  run_end_routines();
  EXPECT_EQ(read_file("SERIAL.DAT"), "9");
  // This open would raise file_already_open if the end routine had left channel 1 in use.
  open_channel("SERIAL.DAT", 1, channel_mode::reading);  // released
}

}  // namespace
}  // namespace verbanum::testing
