// The closing line stays within its bound over many runs of the built
// program, checked against a model of the register kept here: the oldest end
// of the run history is cut off, the newest part kept, and the next run can
// read the line back, store records and end in order.
#include <gtest/gtest.h>

#include <string>

#include "register/register_file.h"
#include "support/program_run.h"

namespace verbanum {
namespace {

using testing::program_result;
using testing::run_program_with;
using testing::scratch_folder;

const std::string crlf = "\r\n";
constexpr std::size_t bound = closing_line_bound;

// The register as the operator would expect it: the closing line of a run
// that read `first_line` and then stored `stored` (newest first), ending with
// the record number `number` (an integer, so its written form is its digits).
std::string expected_closing_line(long number, const std::string& stored,
                                  const std::string& first_line) {
  const std::string head = std::to_string(number) + ",\"";
  std::string history = stored + first_line;
  if (head.size() + history.size() + 1 > bound) history.resize(bound - head.size() - 1);
  return head + history + "\"";
}

// A line of `length` characters that begins with the record number `number`
// and then varies, so that a cut in the wrong place shows.
std::string closing_line_of_length(long number, std::size_t length) {
  std::string line = std::to_string(number) + ",\"";
  for (std::size_t i = 0; line.size() + 1 < length; ++i) {
    line += static_cast<char>('a' + i % 26);
    if (i % 7 == 0 && line.size() + 1 < length) line += '"';
  }
  return line + "\"";
}

// Lines of thousands of characters: on a mismatch, show where they part.
::testing::AssertionResult same_line(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const std::size_t from = at > 40 ? at - 40 : 0;
  return ::testing::AssertionFailure()
         << "lengths " << got.size() << " and " << want.size() << ", first difference at " << at
         << "\n got:  ..." << got.substr(from, 80) << "\n want: ..." << want.substr(from, 80);
}

std::string tail_of(const std::string& output) {
  return output.substr(output.size() > 300 ? output.size() - 300 : 0);
}

class closing_line_bound : public ::testing::Test {
 protected:
  program_result run(const std::string& keys) { return run_program_with(folder.path(), keys); }
  void start_with(const std::string& line) { folder.write("SERIAL.DAT", line + crlf); }
  std::string contents() const { return folder.read("SERIAL.DAT"); }
  // The one line of SERIAL.DAT without its CR LF.
  std::string register_line() const {
    const std::string all = contents();
    EXPECT_GE(all.size(), 2U);
    EXPECT_EQ(all.substr(all.size() - 2), crlf);
    EXPECT_EQ(all.find(crlf), all.size() - 2) << "more than one line";
    return all.substr(0, all.size() - 2);
  }
  scratch_folder folder;
};

// Runs of one record each: the line grows to the bound, then every run keeps
// the newest part of the history only.
TEST_F(closing_line_bound, two_hundred_runs_of_one_record_each) {
  std::string line = closing_line_of_length(1, bound - 1500);
  start_with(line);
  int cut_runs = 0;
  for (long n = 1; n <= 200; ++n) {
    SCOPED_TRACE(n);
    // A one-letter word keeps its factor 100: the serial is the code times 100.
    const char letter = static_cast<char>('A' + n % 26);
    const std::string record =
        std::to_string(n) + ",\"" + letter + "!\"," + std::to_string(letter * 100);
    const program_result r =
        run("1\r" + std::string(1, letter) + "\r!\r1\r" + std::to_string(n) + "\r0\r0\r");
    ASSERT_EQ(r.exit_status, 0) << tail_of(r.output);
    const std::string expected = expected_closing_line(n, record, line);
    if (expected.size() == bound) ++cut_runs;
    line = register_line();
    ASSERT_TRUE(same_line(line, expected));
    ASSERT_LE(line.size(), bound);
  }
  EXPECT_GT(cut_runs, 100);
}

// A run that starts from a closing line at or near the bound takes the
// longest words the letter loop lets through (19 entries of 255 characters
// and the "!") and ends in order: the line read before a read-back gives its
// room back before the new one is read, so no line counts twice.
TEST_F(closing_line_bound, the_longest_words_after_a_line_at_the_bound) {
  std::string longest_word_keys;
  for (int n = 0; n < 18; ++n) longest_word_keys += "A" + std::string(254, 'a') + "\r";
  longest_word_keys += std::string(255, 'a') + "\r!\r";
  const std::size_t start_lengths[] = {bound, bound - 1, bound - 4, bound - 3000, bound - 6000};
  for (const std::size_t length : start_lengths) {
    for (const int words : {1, 2}) {
      SCOPED_TRACE(std::to_string(length) + " characters, then " + std::to_string(words) +
                   " words");
      const std::string line = closing_line_of_length(3, length);
      start_with(line);
      std::string keys;
      for (int n = 0; n < words; ++n)
        keys += "1\r" + longest_word_keys + "1\r" + std::to_string(7 + n) + "\r";
      const program_result r = run(keys + "0\r0\r");
      ASSERT_EQ(r.exit_status, 0) << tail_of(r.output);
      // The record lines read back, newest first.
      std::string stored;
      for (int n = 0; n < words; ++n) {
        const std::string after = "RECORD#" + std::to_string(7 + n) + crlf;
        const std::size_t at = r.output.find(after);
        ASSERT_NE(at, std::string::npos);
        const std::size_t from = at + after.size();
        stored.insert(0, r.output.substr(from, r.output.find(crlf, from) - from));
      }
      EXPECT_NE(stored.find(std::string(255, 'a') + "!\","), std::string::npos);
      EXPECT_TRUE(same_line(register_line(), expected_closing_line(6 + words, stored, line)));
    }
  }
}

// Runs that store nothing: each wraps the line once more, and the cut holds
// it at the bound from the second run on.
TEST_F(closing_line_bound, fifty_runs_that_end_at_once_from_just_under_the_bound) {
  std::string line = closing_line_of_length(7, bound - 2);
  start_with(line);
  for (int run_number = 1; run_number <= 50; ++run_number) {
    SCOPED_TRACE(run_number);
    const program_result r = run("0\r0\r");
    ASSERT_EQ(r.exit_status, 0) << tail_of(r.output);
    // Each run shows the line it starts from.
    ASSERT_EQ(r.output.substr(0, 10), "VERBANUM" + crlf);
    ASSERT_TRUE(same_line(r.output.substr(10, line.size() + 2), line + crlf));
    const std::string expected = expected_closing_line(7, "", line);
    line = register_line();
    ASSERT_TRUE(same_line(line, expected));
    ASSERT_LE(line.size(), bound);
  }
  EXPECT_EQ(line.size(), bound);
}

// The cut leaves room for the record number as it is written, whatever its
// length.
TEST_F(closing_line_bound, the_cut_leaves_room_for_the_record_number_as_written) {
  for (const char* written : {"0", "-1.5", "1.234568E+19", "-2.5E-07"}) {
    const std::string number = written;
    SCOPED_TRACE(number);
    std::string first_line = number + ",\"";
    for (std::size_t i = 0; first_line.size() + 1 < bound; ++i)
      first_line += static_cast<char>('A' + i % 26);
    first_line += "\"";
    start_with(first_line);
    const program_result r = run("0\r0\r");
    EXPECT_EQ(r.exit_status, 0) << tail_of(r.output);
    std::string expected = number + ",\"";
    expected += first_line.substr(0, bound - number.size() - 3);
    expected += '"';
    EXPECT_TRUE(same_line(register_line(), expected));
  }
}

// The run the bound is made for: it starts from a closing line at the bound
// and stores a hundred records of the longest usual line, a three-digit
// record number and a word of ten letters, then ends in order and writes a
// closing line at the bound again, which the run after it reads.
TEST_F(closing_line_bound, a_hundred_records_after_a_closing_line_at_the_bound) {
  const std::string first_line = closing_line_of_length(99, bound);
  ASSERT_EQ(first_line.size(), bound);
  start_with(first_line);
  std::string keys;
  for (int n = 100; n < 200; ++n)
    keys += "1\rA\rB\rC\rD\rE\rF\rG\rH\rI\rJ\r!\r1\r" + std::to_string(n) + "\r";
  const program_result r = run(keys + "0\r0\r");
  ASSERT_EQ(r.exit_status, 0) << tail_of(r.output);
  std::string stored;
  for (int n = 100; n < 200; ++n) {
    const std::string shown = "RECORD#" + std::to_string(n) + crlf;
    const std::size_t at = r.output.find(shown);
    ASSERT_NE(at, std::string::npos) << n;
    const std::size_t start = at + shown.size();
    const std::string record = r.output.substr(start, r.output.find(crlf, start) - start);
    ASSERT_EQ(record.size(), usual_record_line) << record;
    ASSERT_EQ(record.substr(0, 18), std::to_string(n) + ",\"ABCDEFGHIJ!\",");
    stored.insert(0, record);
  }
  EXPECT_TRUE(same_line(register_line(), expected_closing_line(199, stored, first_line)));

  const program_result next = run("1\rA\r!\r1\r200\r0\r0\r");
  EXPECT_EQ(next.exit_status, 0) << tail_of(next.output);
  EXPECT_NE(next.output.find("LAST RECORD    199 " + crlf), std::string::npos);
  EXPECT_EQ(register_line().size(), bound);
}

// A day's work in one run: ten thousand stores, each read back into the run
// history. The run ends in order and its closing line is the newest part of
// the history at the bound, as a closing line of a shorter run would be.
TEST_F(closing_line_bound, ten_thousand_stores_in_one_run_end_in_order) {
  constexpr long stores = 10000;
  start_with("4,\"XYZ!\",908988");
  std::string keys;
  std::string stored;  // newest first
  for (long n = 1; n <= stores; ++n) {
    keys += "1\rA\r!\r1\r" + std::to_string(n) + "\r";
    // A! is 65 times 100: the serial 6500.
    stored.insert(0, std::to_string(n) + ",\"A!\",6500");
  }
  const program_result r =
      testing::run_program_with(folder.path(), keys + "0\r0\r", VERBANUM_BINARY, 120);
  ASSERT_EQ(r.exit_status, 0) << tail_of(r.output);
  EXPECT_NE(r.output.find("LAST RECORD    9999 " + crlf), std::string::npos);
  EXPECT_EQ(r.output.substr(r.output.size() - 27), "THANKS FOR USING VERBANUM" + crlf);
  const std::string expected = expected_closing_line(stores, stored, "4,\"XYZ!\",908988");
  ASSERT_EQ(expected.size(), bound);
  EXPECT_TRUE(same_line(register_line(), expected));
}

// A register that an older program let grow past the bound but that can still
// be read: the run ends in order and writes the newest part at the bound.
TEST_F(closing_line_bound, a_register_grown_past_the_bound_is_cut_back) {
  const std::string first_line = closing_line_of_length(1, 30400);
  start_with(first_line);
  const program_result r = run("0\r0\r");
  EXPECT_EQ(r.exit_status, 0) << tail_of(r.output);
  EXPECT_TRUE(same_line(register_line(), expected_closing_line(1, "", first_line)));
  EXPECT_EQ(register_line().size(), bound);
}

// A first line too long to be read with its run history stops the run at its
// first read-back, as it always did, and leaves SERIAL.DAT as it was.
TEST_F(closing_line_bound, a_first_line_over_the_limit_is_still_refused) {
  struct over_case {
    std::size_t length;
    int status;
    const char* message;
  };
  const over_case cases[] = {
      {30493, 14, "Out of string space in module VERBANUM"},  // line and history: 60,994 bytes
      {32766, 14, "Out of string space in module VERBANUM"},
      {32767, 5, "Illegal function call in module VERBANUM"},  // longer than a line may be
      {40000, 5, "Illegal function call in module VERBANUM"},
  };
  for (const over_case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string before = closing_line_of_length(3, c.length) + crlf;
    folder.write("SERIAL.DAT", before);
    const program_result r = run("0\r0\r");
    EXPECT_EQ(r.exit_status, c.status) << tail_of(r.output);
    EXPECT_NE(r.output.find(c.message), std::string::npos);
    EXPECT_EQ(r.output.find("1 TO CREATE"), std::string::npos);
    EXPECT_TRUE(same_line(contents(), before));
  }
}

}  // namespace
}  // namespace verbanum
