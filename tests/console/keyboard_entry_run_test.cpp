// The typical run of the built program with its keyboard input redirected
// from a file, with either line end of text files.
#include <gtest/gtest.h>

#include <string>

#include "support/program_run.h"

namespace verbanum {
namespace {

using testing::program_result;
using testing::run_program_with;
using testing::scratch_folder;
using testing::todays_date_text;

TEST(keyboard_entry_run, redirected_input_with_cr_lf_and_with_lf_runs_the_typical_run) {
  const std::string menu = "1 TO CREATE OR 0 TO END AND CHOOSE TO PRINT\r\n";
  // One expected text serves both line ends: the program echoes what was typed after the ? and
  // ends its output lines with CR LF even when the input lines end in LF alone.
  const std::string expected =
      "VERBANUM\r\n4,\"XYZ!\",908988\r\n" + menu + "? 1\r\n" + todays_date_text() +
      "\r\nLAST RECORD    4 \r\n"
      "TO CREATE SERIAL# INPUT,1 at a time,3 CAPITAL LETTERs AND END WITH !\r\n"
      "? A\r\nA\r\n? B\r\nAB\r\n? C\r\nABC\r\n? !\r\nABC!\r\n"
      "OK INPUT 1 OR 2 TO TRY AGAIN\r\n? 1\r\nRECORD#5\r\n5,\"ABC!\",676664.9\r\n" +
      menu + "? 0\r\nTO NOT PRINT PRESS 0,TO PRINT PRESS 1\r\n? 0\r\n" +
      "THANKS FOR USING VERBANUM\r\n";
  for (const std::string line_end : {"\r\n", "\n"}) {
    SCOPED_TRACE(line_end == "\n" ? "LF" : "CR LF");
    std::string keys;
    // In order: create a word, three letters, ! to end it, 1 to accept it, 5 as the record number,
    // then 0 to leave the menu and 0 to not print.
    for (const char* typed : {"1", "A", "B", "C", "!", "1", "5", "0", "0"}) {
      keys += typed + line_end;
    }
    scratch_folder folder;
    folder.write("SERIAL.DAT", "4,\"XYZ!\",908988\r\n");
    const program_result run = run_program_with(folder.path(), keys);
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(run.exit_status, 0);
    // The new record 5,"ABC!",676664.9 is joined to the front of the old line and the whole is
    // quoted as record 5, so 676664.94 is the serial 676664.9 followed by the old record's number
    // 4.
    EXPECT_EQ(folder.read("SERIAL.DAT"), "5,\"5,\"ABC!\",676664.94,\"XYZ!\",908988\"\r\n");
  }
}

}  // namespace
}  // namespace verbanum
