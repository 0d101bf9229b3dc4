/*
 * Builds a test name from arbitrary text, using nothing but letters, digits and underscores, the
 * characters GoogleTest accepts in the name of a parameterised case. case_name walks the text from
 * left to right, copies letters and digits, and asks character_name for the word that replaces
 * each run of another character. Neither function keeps state, so the same text gives the same
 * name in every run.
 */
#pragma once
// Readable, stable names for parameterised cases made from the text they
// feed in: letters and digits stay, every other character is named between
// underscores ("1E-400" gives 1E_minus_400, "  12" _2blank_12), a run of
// one character is counted, and the empty text is "empty".
#include <cstdio>
#include <string>
#include <string_view>

namespace verbanum::testing {

inline std::string character_name(unsigned char c) {
  switch (c) {
    case ' ':
      return "blank";
    case '\t':
      return "tab";
    case '\n':
      return "lf";
    case '\r':
      return "cr";
    case '\0':
      return "nul";
    case '!':
      return "bang";
    case '"':
      return "quote";
    case '#':
      return "hash";
    case '$':
      return "dollar";
    case '%':
      return "percent";
    case '&':
      return "amp";
    case '\'':
      return "apostrophe";
    case '(':
      return "open";
    case ')':
      return "close";
    case '*':
      return "star";
    case '+':
      return "plus";
    case ',':
      return "comma";
    case '-':
      return "minus";
    case '.':
      return "dot";
    case '/':
      return "slash";
    case ':':
      return "colon";
    case ';':
      return "semicolon";
    case '<':
      return "less";
    case '=':
      return "equals";
    case '>':
      return "greater";
    case '?':
      return "query";
    case '@':
      return "at";
    case '[':
      return "bracket";
    case '\\':
      return "backslash";
    case ']':
      return "unbracket";
    case '^':
      return "caret";
    case '_':
      return "underscore";
    case '`':
      return "grave";
    case '{':
      return "brace";
    case '|':
      return "bar";
    case '}':
      return "unbrace";
    case '~':
      return "tilde";
    // Control characters without a word of their own and bytes from 0x7F up are named by their
    // value in two hexadecimal digits: 0x1B gives x1B.
    default: {
      char hex[8];
      std::snprintf(hex, sizeof hex, "x%02X", c);
      return hex;
    }
  }
}

inline std::string case_name(std::string_view text) {
  if (text.empty()) return "empty";
  std::string name;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The ranges are written out so that the locale has no say in what counts as a letter. Letters
    // and digits are not counted as runs: "AA" stays AA.
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      name.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    std::size_t run = 1;
    while (i + run < text.size() && text[i + run] == text[i]) ++run;
    // Neighbouring names share one underscore, since each name already ends in one: "A,,-" gives
    // A_2comma_minus_.
    if (name.empty() || name.back() != '_') name.push_back('_');
    if (run > 1) name += std::to_string(run);
    name += character_name(c) + "_";
    i += run;
  }
  return name;
}

}  // namespace verbanum::testing
