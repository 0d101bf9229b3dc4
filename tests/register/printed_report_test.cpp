// The printed report through the whole program, on a pseudo-terminal that
// stands for the printer.
#include <gtest/gtest.h>

#include <string>

#include "support/program_run.h"
#include "support/test_printer.h"
#include "support/typical_run.h"

namespace verbanum {
namespace {

using testing::program_result;
using testing::run_program_with;
using testing::scratch_folder;
using testing::test_printer;

const std::string crlf = "\r\n";

struct report_case {
  const char* name;
  // Held without its line end; the loop appends CR LF when it writes SERIAL.DAT.
  std::string start_line;
  // Each answer ends in CR. In "0\r1\r" the 0 leaves the menu and the 1 answers the print
  // question.
  std::string keys;
  std::string report;
};

TEST(printed_report, lines_on_the_printer) {
  // With the "!" added in the table the word has 101 characters, so it prints as 80 and then 21.
  const std::string long_word(100, 'W');
  const report_case cases[] = {
      {"the record read at start", "4,\"XYZ!\",908988", "0\r1\r",
       "RECORD#  4 " + crlf + " WORD IS XYZ!" + crlf + "SERIAL# IS  908988 " + crlf},
      {"a record stored in the run", "4,\"XYZ!\",908988", "1\rA\rB\rC\r!\r1\r5\r0\r2\r",
       "RECORD#  5 " + crlf + " WORD IS ABC!" + crlf + "SERIAL# IS  676664.9 " + crlf},
      {"a negative record number", "-3,\"A!\",6500", "0\r1\r",
       "RECORD# -3 " + crlf + " WORD IS A!" + crlf + "SERIAL# IS  6500 " + crlf},
      {"a line that is no record line", "7,ABC", "0\r1\r",
       "RECORD#  7 " + crlf + " WORD IS " + crlf + "SERIAL# IS  0 " + crlf},
      // The word's two quotation marks cannot be one and the same.
      {"one quotation mark between two commas", "5,\",3", "0\r1\r",
       "RECORD#  5 " + crlf + " WORD IS " + crlf + "SERIAL# IS  0 " + crlf},
      // Too long for the rest of the line after the label: a new line first,
      // then broken after every 80th character.
      {"a long word", "1,\"" + long_word + "!\",2", "0\r1\r",
       "RECORD#  1 " + crlf + " WORD IS " + crlf + long_word.substr(0, 80) + crlf +
           long_word.substr(80) + "!" + crlf + "SERIAL# IS  2 " + crlf},
  };
  for (const report_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_folder folder;
    // Must exist before the program starts, and is declared after the folder so that it is
    // destroyed first.
    test_printer printer(folder.path());
    folder.write("SERIAL.DAT", c.start_line + crlf);
    const program_result run =
        run_program_with(folder.path(), c.keys, VERBANUM_TEST_PRINTER_BINARY);
    // Whole-string equality, so a stray or missing space or line end fails too.
    EXPECT_EQ(printer.received(), c.report);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_NE(run.output.find("THANKS FOR USING VERBANUM" + crlf), std::string::npos);
  }
}

TEST(printed_report, a_choice_below_one_looks_for_no_printer) {
  // 0.5 must not round up to one, and an empty answer counts as below one.
  for (const char* choice : {"0", "0.5", "-3", ""}) {
    SCOPED_TRACE(choice);
    scratch_folder folder;  // no PRINTER.DEV: printing would fail
    folder.write("SERIAL.DAT", testing::typical_start_line);
    const program_result run = run_program_with(folder.path(), "0\r" + std::string(choice) + "\r",
                                                VERBANUM_TEST_PRINTER_BINARY);
    EXPECT_EQ(run.exit_status, 0);
  }
}

TEST(printed_report, no_printer_ends_the_run_before_the_farewell) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", testing::typical_start_line);
  const program_result run =
      run_program_with(folder.path(), "0\r1\r", VERBANUM_TEST_PRINTER_BINARY);
  EXPECT_EQ(run.exit_status, 68);
  EXPECT_NE(run.output.find("Device unavailable in module VERBANUM"), std::string::npos);
  EXPECT_EQ(run.output.find("THANKS"), std::string::npos);
  // The closing line is the record number, then the entire start line in quotation marks; finding
  // it here shows the register was written although printing failed.
  EXPECT_EQ(folder.read("SERIAL.DAT"), "4,\"4,\"XYZ!\",908988\"" + crlf);
}

}  // namespace
}  // namespace verbanum
