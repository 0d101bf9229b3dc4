// The dialogue through the built program, with standard input and output
// redirected to files: every screen line and SERIAL.DAT compared byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "support/program_run.h"
#include "support/typical_run.h"

namespace verbanum {
namespace {

using testing::program_result;
using testing::run_program_with;
using testing::scratch_folder;
using testing::todays_date_text;

// The record is held without a line end; run_with_register adds CR LF when it writes the file.
const std::string& start_line = testing::typical_start_record;
const std::string menu = "1 TO CREATE OR 0 TO END AND CHOOSE TO PRINT\r\n";
const std::string instruction =
    "TO CREATE SERIAL# INPUT,1 at a time,3 CAPITAL LETTERs AND END WITH !\r\n";
const std::string confirmation = "OK INPUT 1 OR 2 TO TRY AGAIN\r\n";
const std::string print_question = "TO NOT PRINT PRESS 0,TO PRINT PRESS 1\r\n";
const std::string farewell = "THANKS FOR USING VERBANUM\r\n";

// The screen from the menu's 1 to the first letter prompt. The blank after the record number is
// part of the compared bytes.
std::string create_dialogue_head(const std::string& last_record) {
  return todays_date_text() + "\r\nLAST RECORD    " + last_record + " \r\n" + instruction;
}

// The caller owns the folder, so SERIAL.DAT can still be read after the run.
program_result run_with_register(const scratch_folder& folder, const std::string& keys) {
  folder.write("SERIAL.DAT", start_line + "\r\n");
  return run_program_with(folder.path(), keys);
}

// Input files may end their lines with CR, CR LF or LF alone.
TEST(dialogue_run, the_typical_run_screen_and_register) {
  // Each letter entry is echoed after its prompt and followed by the word so far. ABC is stored as
  // the single 676664.9375 and shown in seven digits, 676664.9.
  const std::string expected = "VERBANUM\r\n" + start_line + "\r\n" + menu + "? 1\r\n" +
                               create_dialogue_head("4") + "? A\r\nA\r\n? B\r\nAB\r\n" +
                               "? C\r\nABC\r\n? !\r\nABC!\r\n" + confirmation + "? 1\r\n" +
                               "RECORD#5\r\n5,\"ABC!\",676664.9\r\n" + menu + "? 0\r\n" +
                               print_question + "? 0\r\n" + farewell;
  for (const std::string line_end : {"\r", "\r\n", "\n"}) {
    SCOPED_TRACE(::testing::PrintToString(line_end));
    std::string keys;
    // In order: create, the letters A, B, C, the closing !, confirm, record number 5, finish, do
    // not print.
    for (const char* typed : {"1", "A", "B", "C", "!", "1", "5", "0", "0"})
      keys += typed + line_end;
    // A new folder for each line end, because the run rewrites SERIAL.DAT.
    scratch_folder folder;
    const program_result run = run_with_register(folder, keys);
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(run.exit_status, 0);
    // The closing line joins the stored record and the earlier one with nothing between: 676664.9
    // followed by the 4 of 4,"XYZ!",908988 reads as 676664.94.
    EXPECT_EQ(folder.read("SERIAL.DAT"), "5,\"5,\"ABC!\",676664.94,\"XYZ!\",908988\"\r\n");
  }
}

TEST(dialogue_run, menu_choices_of_one_or_more_create_and_below_one_finish) {
  struct choice_case {
    const char* typed;
    bool creates;
  };
  // The limit is 1 itself with no rounding: 0.99 finishes. An empty entry finishes too.
  const choice_case cases[] = {{"1", true},  {"1.5", true},   {"2", true},   {"100", true},
                               {"0", false}, {"0.99", false}, {"-1", false}, {"", false}};
  for (const choice_case& c : cases) {
    SCOPED_TRACE(c.typed);
    scratch_folder folder;
    // A creating choice uses the later keys to end an empty word, give it up and finish. A
    // finishing choice sends them to other prompts, so only the text right after the choice is
    // compared.
    const program_result run = run_with_register(folder, std::string(c.typed) + "\r!\r2\r0\r0\r");
    const std::string after_menu = run.output.substr(run.output.find("? "));
    const std::string expected_next = "? " + std::string(c.typed) + "\r\n" +
                                      (c.creates ? todays_date_text() + "\r\n" : print_question);
    EXPECT_EQ(after_menu.substr(0, expected_next.size()), expected_next);
  }
}

TEST(dialogue_run, only_a_confirmation_of_exactly_two_gives_the_word_up) {
  struct confirmation_case {
    const char* typed;
    bool stores;
  };
  // 1.5 and 2.5 would both become 2 if rounded half to even; that they store shows the value is
  // compared unrounded.
  const confirmation_case cases[] = {{"2", false},  {"1", true},   {"0", true}, {"3", true},
                                     {"1.5", true}, {"2.5", true}, {"", true}};
  for (const confirmation_case& c : cases) {
    SCOPED_TRACE(c.typed);
    scratch_folder folder;
    // After the confirmation: a record number when the word is stored, the
    // end choice either way.
    const std::string keys =
        "1\rQ\r!\r" + std::string(c.typed) + "\r" + (c.stores ? "7\r" : "") + "0\r0\r";
    const program_result run = run_with_register(folder, keys);
    const std::string after =
        run.output.substr(run.output.find(confirmation) + confirmation.size());
    const std::string typed_line = "? " + std::string(c.typed) + "\r\n";
    // Stops here on a mismatch, since the substr below would throw if the output were shorter than
    // the typed line.
    ASSERT_EQ(after.substr(0, typed_line.size()), typed_line);
    const std::string next = after.substr(typed_line.size());
    if (c.stores) {
      // One letter gives its code times 100: Q is 81, so 8100.
      const std::string stored = "RECORD#7\r\n7,\"Q!\",8100\r\n" + menu;
      EXPECT_EQ(next.substr(0, stored.size()), stored);
    } else {
      // Straight back to the menu: no read-back.
      EXPECT_EQ(next.substr(0, menu.size()), menu);
    }
    EXPECT_EQ(run.exit_status, 0);
  }
}

TEST(dialogue_run, giving_up_leaves_the_register_and_the_next_word_starts_afresh) {
  scratch_folder folder;
  // First word given up, second word of the same letters stored; the run is
  // then broken off by the end of input, whose end writes the closing line:
  // the word given up is in no history.
  const program_result run = run_with_register(folder, "1\rA\rB\rC\r!\r2\r1\rA\rB\rC\r!\r1\r9\r");
  EXPECT_NE(run.output.find(confirmation + "? 2\r\n" + menu + "? 1\r\n"), std::string::npos);
  // The serial equals that of a first ABC, so nothing of the abandoned word was carried over.
  EXPECT_EQ(folder.read("SERIAL.DAT"), "9,\"9,\"ABC!\",676664.94,\"XYZ!\",908988\"\r\n");
  EXPECT_EQ(run.exit_status, 62);
}

TEST(dialogue_run, a_give_up_alone_leaves_serial_dat_byte_for_byte) {
  scratch_folder folder;
  // The second line would reveal a rewrite made from the first line alone.
  folder.write("SERIAL.DAT", start_line + "\r\nsecond line\r\n");
  // With nothing stored, running out of keys at the menu ends with 62 and writes no closing line.
  const program_result run = run_program_with(folder.path(), "1\rA\r!\r2\r");
  EXPECT_EQ(folder.read("SERIAL.DAT"), start_line + "\r\nsecond line\r\n");
  EXPECT_EQ(run.exit_status, 62);
}

TEST(dialogue_run, a_word_of_just_the_terminator) {
  scratch_folder folder;
  const program_result run = run_with_register(folder, "1\r!\r1\r3\r0\r0\r");
  EXPECT_NE(run.output.find("? !\r\n!\r\n" + confirmation), std::string::npos);
  // The terminator adds nothing to the serial, so it stays 0.
  EXPECT_NE(run.output.find("RECORD#3\r\n3,\"!\",0\r\n"), std::string::npos);
}

TEST(dialogue_run, the_last_record_value_follows_the_stored_record) {
  scratch_folder folder;
  // The second word is begun only to show the LAST RECORD line again, then given up. 1.23456789
  // comes back in seven digits as 1.234568 in both places.
  const program_result run = run_with_register(folder, "1\rA\r!\r1\r1.23456789\r1\r!\r2\r0\r0\r");
  EXPECT_NE(run.output.find("1.234568,\"A!\",6500\r\n"), std::string::npos);
  EXPECT_NE(run.output.find("LAST RECORD    1.234568 \r\n"), std::string::npos);
}

}  // namespace
}  // namespace verbanum
