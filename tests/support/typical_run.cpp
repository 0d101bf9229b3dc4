/*
 * Builds the keys that lead the program through its dialogue and the screen text expected of it,
 * and picks the lines read back out of real output. The storing keys begin and end at the menu, so
 * runs of them can be joined freely before the ending keys close the dialogue.
 */
#include "support/typical_run.h"

#include <regex>
#include <string_view>

#include "support/program_run.h"

namespace verbanum::testing {

// For "ABC", 5 and "\n" this gives 1, A, B, C, !, 1, 5, each followed by a newline.
std::string keys_storing(std::string_view word, int record, std::string_view end) {
  std::string keys = "1" + std::string(end);
  for (const char letter : word) keys += std::string(1, letter) + std::string(end);
  return keys + "!" + std::string(end) + "1" + std::string(end) + std::to_string(record) +
         std::string(end);
}

std::string keys_ending(std::string_view end) {
  return "0" + std::string(end) + "0" + std::string(end);
}

std::string keys_storing_records(char letter, int count, int first) {
  std::string keys;
  // 'A', 2 and 7 store A! under records 7 and 8; a count of 0 leaves just the ending keys.
  for (int n = 0; n < count; ++n) keys += keys_storing(std::string(1, letter), first + n);
  return keys + keys_ending();
}

std::vector<std::string> read_back_lines(const std::string& output) {
  std::vector<std::string> lines;
  // The group may be empty, so a blank line after RECORD# still counts as an entry.
  const std::regex shown("RECORD#[0-9]+\r\n([^\r\n]*)\r\n");
  for (auto m = std::sregex_iterator(output.begin(), output.end(), shown);
       m != std::sregex_iterator(); ++m) {
    lines.push_back((*m)[1]);
  }
  return lines;
}

std::string typical_screen() {
  constexpr std::string_view date = "<today>";
  constexpr std::string_view lines[] = {
      "VERBANUM",
      "4,\"XYZ!\",908988",
      "1 TO CREATE OR 0 TO END AND CHOOSE TO PRINT",
      "? 1",
      date,
      "LAST RECORD    4 ",
      "TO CREATE SERIAL# INPUT,1 at a time,3 CAPITAL LETTERs AND END WITH !",
      "? A",
      "A",
      "? B",
      "AB",
      "? C",
      "ABC",
      "? !",
      "ABC!",
      "OK INPUT 1 OR 2 TO TRY AGAIN",
      "? 1",
      "RECORD#5",
      "5,\"ABC!\",676664.9",
      "1 TO CREATE OR 0 TO END AND CHOOSE TO PRINT",
      "? 0",
      "TO NOT PRINT PRESS 0,TO PRINT PRESS 1",
      "? 0",
      "THANKS FOR USING VERBANUM",
  };
  std::string screen;
  for (const std::string_view line : lines) {
    // The marker gives way to the date at the time of the call.
    screen += line == date ? todays_date_text() : std::string(line);
    screen += "\r\n";
  }
  return screen;
}

}  // namespace verbanum::testing
