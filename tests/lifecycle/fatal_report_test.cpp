// Fatal ends of a run with standard input and output redirected: the report
// line, no key wait, the error number as exit status.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "lifecycle/fatal.h"
#include "support/program_run.h"
#include "support/typical_run.h"

namespace verbanum {
namespace {

using testing::program_result;
using testing::run_program_with;
using testing::scratch_folder;

// CR LF, the message, " in module VERBANUM at address SSSS:OOOO", CR LF.
std::string report_pattern(const std::string& message) {
  // The message goes into the regular expression unescaped, so it must hold no character special
  // there; the ones passed in this file are plain words. The pattern has no anchors: a caller
  // either matches the whole output or adds "$" itself.
  return "\r\n" + message + " in module VERBANUM at address [0-9A-F]{4}:[0-9A-F]{4}\r\n";
}

TEST(fatal_report, register_file_absent) {
  scratch_folder folder;
  const program_result run = run_program_with(folder.path(), "1\r");
  // Matching the whole output, not searching it, proves that nothing stands between the banner and
  // the report and nothing after it: no prompt, no echo of the "1" supplied, no request for a key.
  EXPECT_TRUE(
      std::regex_match(run.output, std::regex("VERBANUM\r\n" + report_pattern("File not found"))))
      << run.output;
  EXPECT_EQ(run.exit_status, error::file_not_found);
  // The failed look for the register must not leave an empty one behind.
  EXPECT_FALSE(folder.exists("SERIAL.DAT"));
}

TEST(fatal_report, redirected_input_that_ends_before_the_dialogue) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", testing::typical_start_line);
  const program_result run = run_program_with(folder.path(), "1\rA\r");
  // The keys give one letter, A, and stop, so the last prompt stays unanswered. The CR LF that
  // opens the report ends that prompt's line, hence no line end between "? " and the report.
  EXPECT_TRUE(std::regex_search(
      run.output, std::regex("\\? " + report_pattern("Input past end of file") + "$")))
      << run.output;
  EXPECT_EQ(run.exit_status, error::input_past_end_of_file);
  EXPECT_EQ(folder.read("SERIAL.DAT"), testing::typical_start_line);
}

TEST(fatal_report, an_empty_letter_entry_shows_the_word_then_the_report) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", testing::typical_start_line);
  const program_result run = run_program_with(folder.path(), "1\rA\rB\r\r");
  // After A and B the word shows as AB. The lone CR is echoed as an empty line and AB is shown
  // once more before the report, whose own leading CR LF leaves a blank line between them.
  EXPECT_TRUE(std::regex_search(
      run.output,
      std::regex("\\? B\r\nAB\r\n\\? \r\nAB\r\n" + report_pattern("Illegal function call") + "$")))
      << run.output;
  EXPECT_EQ(run.exit_status, error::illegal_function_call);
}

TEST(fatal_report, an_empty_register_file) {
  // The second register begins with byte 1A hex, which ends the text: the record behind it is not
  // read and the run ends as with an empty file. The literal is split because a hex escape takes
  // every hex digit that follows, and the 4 would join it.
  for (const std::string& contents : {std::string(), std::string("\x1a"
                                                                 "4,\"XYZ!\",1\r\n")}) {
    scratch_folder folder;
    folder.write("SERIAL.DAT", contents);
    const program_result run = run_program_with(folder.path(), "");
    // Standard input is empty too and would give the same message, but the whole match leaves no
    // room for a prompt, so the report comes before any key is asked for.
    EXPECT_TRUE(std::regex_match(
        run.output, std::regex("VERBANUM\r\n" + report_pattern("Input past end of file"))))
        << run.output;
    EXPECT_EQ(run.exit_status, error::input_past_end_of_file);
    EXPECT_EQ(folder.read("SERIAL.DAT"), contents);
  }
}

TEST(fatal_report, messages_of_the_table_and_the_unprintable_ones) {
  struct message_case {
    int number;
    const char* message;
  };
  // The last four rows are numbers without a message of their own, 0 and 255 among them, and share
  // one fallback text.
  const message_case cases[] = {
      {5, "Illegal function call"},
      {6, "Overflow"},
      {7, "Out of memory"},
      {13, "Type mismatch"},
      {14, "Out of string space"},
      {24, "Device timeout"},
      {25, "Device fault"},
      {27, "Out of paper"},
      {52, "Bad file name or number"},
      {53, "File not found"},
      {54, "Bad file mode"},
      {55, "File already open"},
      {57, "Device I/O error"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {64, "Bad file name"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {70, "Permission denied"},
      {71, "Disk not ready"},
      {72, "Disk-media error"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {0, "Unprintable error"},
      {1, "Unprintable error"},
      {99, "Unprintable error"},
      {255, "Unprintable error"},
  };
  for (const message_case& c : cases) EXPECT_EQ(error_message(c.number), c.message) << c.number;
}

}  // namespace
}  // namespace verbanum
