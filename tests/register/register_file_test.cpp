// The register file across runs of the built program: the record line, the
// closing line and the run history, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "support/program_run.h"

namespace verbanum {
namespace {

using testing::program_result;
using testing::run_program_with;
using testing::scratch_folder;

const std::string crlf = "\r\n";

class register_file : public ::testing::Test {
 protected:
  program_result run(const std::string& keys) { return run_program_with(folder.path(), keys); }
  void start_with(const std::string& contents) { folder.write("SERIAL.DAT", contents); }
  std::string contents() const { return folder.read("SERIAL.DAT"); }
  scratch_folder folder;
};

TEST_F(register_file, the_history_is_carried_across_two_runs) {
  start_with("4,\"XYZ!\",908988" + crlf);
  program_result first = run("1\rA\rB\rC\r!\r1\r5\r0\r0\r");
  EXPECT_NE(first.output.find("5,\"ABC!\",676664.9" + crlf), std::string::npos);
  EXPECT_EQ(contents(), "5,\"5,\"ABC!\",676664.94,\"XYZ!\",908988\"" + crlf);

  // The next run shows that closing line, its LAST RECORD is 5, and ending at
  // once wraps it once more.
  program_result second = run("1\r!\r2\r0\r0\r");
  const std::string head =
      "VERBANUM" + crlf + "5,\"5,\"ABC!\",676664.94,\"XYZ!\",908988\"" + crlf + "1 TO CREATE";
  EXPECT_EQ(second.output.substr(0, head.size()), head);
  EXPECT_NE(second.output.find("LAST RECORD    5 " + crlf), std::string::npos);
  EXPECT_EQ(contents(), "5,\"5,\"5,\"ABC!\",676664.94,\"XYZ!\",908988\"\"" + crlf);
  EXPECT_EQ(second.exit_status, 0);
}

TEST_F(register_file, a_quotation_mark_in_the_word_is_written_unchanged) {
  start_with("4,\"XYZ!\",908988" + crlf);
  program_result r = run("1\rA\"B\r!\r1\r6\r0\r0\r");
  EXPECT_EQ(contents(), "6,\"6,\"A\"B!\",65004,\"XYZ!\",908988\"" + crlf);
}

TEST_F(register_file, a_negative_record_number_and_the_next_last_record) {
  start_with("4,\"XYZ!\",908988" + crlf);
  program_result r = run("1\rA\r!\r1\r-3\r1\r!\r2\r0\r0\r");
  EXPECT_NE(r.output.find("RECORD#-3" + crlf + "-3,\"A!\",6500" + crlf), std::string::npos);
  EXPECT_NE(r.output.find("LAST RECORD   -3 " + crlf), std::string::npos);
  EXPECT_EQ(contents(), "-3,\"-3,\"A!\",65004,\"XYZ!\",908988\"" + crlf);
}

TEST_F(register_file, an_empty_first_line) {
  start_with(crlf + "5,\"ABC!\",1" + crlf);
  program_result r = run("1\r!\r2\r0\r0\r");
  EXPECT_EQ(r.output.substr(0, 12), "VERBANUM" + crlf + crlf);
  EXPECT_NE(r.output.find("LAST RECORD    0 " + crlf), std::string::npos);
  EXPECT_EQ(contents(), "0,\"\"" + crlf);
}

TEST_F(register_file, only_the_first_of_several_lines_is_read_and_all_are_replaced) {
  start_with("1,\"A!\",6500" + crlf + "2,\"B!\",6600" + crlf + "3,\"C!\",6700" + crlf);
  program_result r = run("0\r0\r");
  EXPECT_EQ(r.output.substr(0, 23), "VERBANUM" + crlf + "1,\"A!\",6500" + crlf);
  EXPECT_EQ(r.output.find("2,\"B!\""), std::string::npos);
  EXPECT_EQ(contents(), "1,\"1,\"A!\",6500\"" + crlf);
}

TEST_F(register_file, the_closing_line_of_a_run_that_stored_nothing) {
  start_with("4,\"XYZ!\",908988" + crlf);
  run("0\r0\r");
  EXPECT_EQ(contents(), "4,\"4,\"XYZ!\",908988\"" + crlf);
}

TEST_F(register_file, the_closing_record_number_is_the_latest_not_the_largest) {
  start_with("4,\"XYZ!\",908988" + crlf);
  run("1\rA\r!\r1\r9\r1\rB\r!\r1\r3\r0\r0\r");
  EXPECT_EQ(contents(), "3,\"3,\"B!\",66009,\"A!\",65004,\"XYZ!\",908988\"" + crlf);
}

TEST_F(register_file, a_line_that_does_not_begin_with_a_number) {
  start_with("\"XYZ!\",4" + crlf);
  program_result r = run("1\r!\r2\r0\r0\r");
  EXPECT_NE(r.output.find("LAST RECORD    0 " + crlf), std::string::npos);
  EXPECT_EQ(contents(), "0,\"\"XYZ!\",4\"" + crlf);
}

// The record number at the head of the line is read when a word is begun; a
// number beyond the double range overflows whatever suffix follows it.
TEST_F(register_file, a_record_number_that_cannot_be_read_ends_the_run) {
  const struct {
    std::string line;
    int status;
    std::string report;
  } cases[] = {
      {"1E400%,\"A!\",6500", 6, "Overflow"},
      {"11.598d312&,\"A!\",6500", 6, "Overflow"},
      {"1E400,\"A!\",6500", 6, "Overflow"},
      {"7.5%,\"A!\",6500", 13, "Type mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    start_with(c.line + crlf);
    const program_result r = run("1\r");
    EXPECT_EQ(r.exit_status, c.status);
    EXPECT_NE(r.output.find(crlf + c.report + " in module VERBANUM at address "), std::string::npos)
        << r.output;
  }
}

// A letter entry that no longer fits into the text store is asked for again,
// as any other error of a typed line's fields. The longest first line that
// can be read leaves the run history at its bound and about 3,000 bytes of
// the store free: lower-case letter entries, which add nothing to the
// serial, grow the word to just under that, and a long entry then finds no
// room.
TEST_F(register_file, a_letter_entry_beyond_the_text_store_is_asked_again) {
  start_with(std::string(30485, 'X') + crlf);
  std::string keys = "1\r";
  for (int i = 0; i < 14; ++i) keys += std::string(200, 'a') + "\r";
  const std::string entry(255, 'a');
  program_result r = run(keys + "a\r" + entry + "\r");
  EXPECT_NE(r.output.find("? " + entry + crlf + crlf + "Out of string space" + crlf +
                          "Redo from start" + crlf + "? "),
            std::string::npos)
      << r.output.substr(r.output.size() > 300 ? r.output.size() - 300 : 0);
}

}  // namespace
}  // namespace verbanum
