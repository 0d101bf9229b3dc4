// The line editor's model: key runs and the line, cursor, mode and bell they
// leave, and what each change leaves to redraw.
#include "console/entry/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace verbanum {
namespace {

namespace m = modifier;

// A key run: characters typed, with the special keys between them.
struct keys {
  // One part of a key sequence, either several typed characters or a single named key; seq joins
  // such parts in order.
  std::vector<key> run;
  // Implicit, so that plain text can stand in a seq list. The loop ends at the first zero byte, so
  // code 0 can't be given as text and has to come from character_key(0).
  keys(const char* typed) {  // NOLINT: runs are written as plain text
    for (const char* c = typed; *c != '\0'; ++c) run.push_back(character_key(*c));
  }
  // Also implicit, which lets named keys and text mix in one list, as in seq({"ABC", home, "X"}).
  keys(key k) : run{k} {}  // NOLINT
};

// The left operand is taken by value and extended, so the caller's vector keeps its keys unless it
// is moved in.
std::vector<key> operator+(std::vector<key> a, const keys& b) {
  a.insert(a.end(), b.run.begin(), b.run.end());
  return a;
}

// Each list element becomes a keys object first, then is appended in the order written. An empty
// list gives an empty run, which the "Esc on an empty line" case relies on.
std::vector<key> seq(std::initializer_list<keys> parts) {
  std::vector<key> all;
  for (const keys& k : parts) all = all + k;
  return all;
}

// Esc, Backspace and Tab are character keys with the codes 27, 8 and 9, not named keys. ctrl('H')
// therefore builds the same code as backspace, and action_of has to recognise these by code.
const key left = named_key(key_name::left), right = named_key(key_name::right),
          home = named_key(key_name::home), end = named_key(key_name::end),
          ins = named_key(key_name::insert), del = named_key(key_name::del),
          ctrl_left = named_key(key_name::left, m::ctrl),
          ctrl_right = named_key(key_name::right, m::ctrl),
          ctrl_end = named_key(key_name::end, m::ctrl), esc = character_key(27),
          backspace = character_key(8), tab = character_key(9), up = named_key(key_name::up);

// Keeps the low five bits of the letter, which is the code a Ctrl key sends: 'H' is 0x48 and gives
// 8, 'R' is 0x52 and gives 18.
constexpr key ctrl(char letter) {
  return character_key(static_cast<std::uint8_t>(letter & 0x1F));
}

// The line after the last key of a run, and whether the bell rang at any key on the way.
struct outcome {
  entry_line line;
  bool bell = false;
};

// Each key as the editor takes it: characters are placed one at a time.
outcome type(const std::vector<key>& run) {
  // Starts from a default entry_line, which the cases expect to be empty, in overwrite mode and
  // with the cursor at 0.
  outcome o;
  for (const key& k : run) {
    const edit_action action = action_of(k);
    edit_result r;
    if (action == edit_action::place) {
      // place_typed_ahead takes its characters from typed_ahead, so the code must be there before
      // the call. The call leaves typed_ahead empty, so each character here is a run of one and is
      // accepted or refused by itself.
      o.line.typed_ahead.push_back(static_cast<char>(k.code));
      r = place_typed_ahead(o.line);
    } else {
      r = edit_line(o.line, action);
    }
    // Collected over the whole run, so a silent key after a refused one doesn't hide the bell.
    o.bell = o.bell || r.bell;
  }
  return o;
}

// A run typed on an empty line and the state it must leave. The cursor counts from 0 and equals
// the line's length when it stands past the last character.
struct editor_case {
  const char* what;
  std::vector<key> run;
  std::string line;
  std::size_t cursor;
  entry_mode mode;
  bool bell;
};

constexpr entry_mode ovr = entry_mode::overwrite, ins_mode = entry_mode::insert;

// The mode rule shows in the last columns: insert mode outlives placed characters, Tab, Backspace,
// Del, Ctrl-T and a function key, while Left, Ctrl-End, Esc and Ctrl-J return to overwrite.
TEST(line_editor, keys_of_the_table_and_their_mode_rule) {
  // Tab fills with blanks up to the next multiple of 8: from 3 it places five and stops at 8, from
  // 8 it places eight and stops at 16. Overwriting from 1 in ABCDEFGHIJ, its seven blanks replace
  // B to H and leave IJ; inserting, they push the rest right. For the word keys, letters and
  // digits make up words, and blanks and punctuation are passed over.
  const editor_case cases[] = {
      {"typing", seq({"ABC"}), "ABC", 3, ovr, false},
      {"Home", seq({"ABC", home}), "ABC", 0, ovr, false},
      {"Home, End", seq({"ABC", home, end}), "ABC", 3, ovr, false},
      {"Left", seq({"ABC", left, left}), "ABC", 1, ovr, false},
      {"Left at the start", seq({"AB", left, left, left}), "AB", 0, ovr, false},
      {"Right inside", seq({"ABC", home, right}), "ABC", 1, ovr, false},
      {"Right at the end adds a blank", seq({"AB", right}), "AB ", 3, ovr, false},
      {"overwrite", seq({"ABC", home, "X"}), "XBC", 1, ovr, false},
      {"overwrite past the end", seq({"ABC", left, "XYZ"}), "ABXYZ", 5, ovr, false},
      {"insert", seq({"ABC", home, ins, "XY"}), "XYABC", 2, ins_mode, false},
      {"Ins, typing, Left", seq({ins, "AB", left}), "AB", 1, ovr, false},
      {"Ctrl-R switches", seq({ctrl('R'), ctrl('R')}), "", 0, ovr, false},
      {"Backspace", seq({"ABC", backspace}), "AB", 2, ovr, false},
      {"Backspace at the start deletes under the cursor", seq({"ABC", home, backspace}), "BC", 0,
       ovr, false},
      {"Backspace on an empty line", seq({backspace}), "", 0, ovr, false},
      {"Backspace keeps insert mode", seq({ins, "AB", backspace}), "A", 1, ins_mode, false},
      {"Del", seq({"ABC", left, left, del}), "AC", 1, ovr, false},
      {"Del at the end", seq({"ABC", del}), "ABC", 3, ovr, false},
      {"Del keeps insert mode", seq({"AB", home, ins, del}), "B", 0, ins_mode, false},
      {"Tab at 3", seq({"ABC", tab}), "ABC     ", 8, ovr, false},
      {"Tab at 8", seq({"ABCDEFGH", tab}), "ABCDEFGH        ", 16, ovr, false},
      {"Tab at 0", seq({tab}), "        ", 8, ovr, false},
      {"Tab overwrites", seq({"ABCDEFGHIJ", home, right, tab}), "A       IJ", 8, ovr, false},
      {"Tab inserts", seq({"ABCDE", home, right, ins, tab}), "A       BCDE", 8, ins_mode, false},
      {"Ctrl-Left from the end", seq({"ONE TWO", ctrl_left}), "ONE TWO", 4, ovr, false},
      {"Ctrl-Left twice", seq({"ONE TWO", ctrl_left, ctrl_left}), "ONE TWO", 0, ovr, false},
      {"Ctrl-Left past blanks", seq({"ONE TWO  ", ctrl_left}), "ONE TWO  ", 4, ovr, false},
      {"Ctrl-Left inside a word", seq({"ONE TWO", left, ctrl_left}), "ONE TWO", 4, ovr, false},
      {"Ctrl-Left with no word", seq({"+-  ", ctrl_left}), "+-  ", 0, ovr, false},
      {"Ctrl-B", seq({"A1 b2", ctrl('B')}), "A1 b2", 3, ovr, false},
      {"Ctrl-Right", seq({"ONE TWO", home, ctrl_right}), "ONE TWO", 4, ovr, false},
      {"Ctrl-Right to the end", seq({"ONE TWO", home, ctrl_right, ctrl_right}), "ONE TWO", 7, ovr,
       false},
      {"Ctrl-Right past punctuation", seq({"ONE, TWO", home, ctrl_right}), "ONE, TWO", 5, ovr,
       false},
      {"Ctrl-F", seq({"ab cd", home, ctrl('F')}), "ab cd", 3, ovr, false},
      {"Ctrl-End", seq({"ABCDEF", home, right, right, ins, ctrl_end}), "AB", 2, ovr, false},
      {"Ctrl-E", seq({"ABCDEF", left, ctrl('E')}), "ABCDE", 5, ovr, false},
      {"Esc", seq({"ABC", left, ins, esc}), "", 0, ovr, false},
      {"Ctrl-U", seq({"ABC", ctrl('U')}), "", 0, ovr, false},
      {"Ctrl-J", seq({"AB", ins, ctrl('J')}), "AB", 2, ovr, false},
      {"Ctrl-T", seq({"AB", ins, ctrl('T')}), "AB", 2, ins_mode, false},
      {"Ctrl-K, Ctrl-N", seq({"AB", ctrl('K')}), "AB", 0, ovr, false},
      {"Ctrl-N", seq({"AB", home, ctrl('N')}), "AB", 2, ovr, false},
      {"Ctrl-]", seq({"AB", character_key(29)}), "AB", 1, ovr, false},
      {"Ctrl-\\", seq({"AB", home, character_key(28)}), "AB", 1, ovr, false},
      {"Ctrl-H", seq({"AB", ctrl('H')}), "A", 1, ovr, false},
      {"control characters placed",
       seq({ctrl('A'), ctrl('D'), ctrl('O'), ctrl('P'), ctrl('Q'), ctrl('S'), ctrl('V'), ctrl('W'),
            ctrl('X'), ctrl('Y'), ctrl('Z')}),
       "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a", 11, ovr, false},
      {"codes 127 to 255 placed", seq({character_key(127), character_key(255)}), "\x7f\xff", 2, ovr,
       false},
      {"F1 to F12: nothing, no sound", seq({"A", function_key(1), function_key(12)}), "A", 1, ovr,
       false},
      {"Ins survives a function key", seq({ins, function_key(5)}), "", 0, ins_mode, false},
  };
  for (const editor_case& c : cases) {
    SCOPED_TRACE(c.what);
    const outcome o = type(c.run);
    EXPECT_EQ(o.line.chars, c.line);
    EXPECT_EQ(o.line.cursor, c.cursor);
    EXPECT_EQ(o.line.mode, c.mode);
    // No row of this table expects a sound, not even Left at the start or Backspace on an empty
    // line: a key with nothing to do there is silent, not refused.
    EXPECT_EQ(o.bell, c.bell);
  }
}

TEST(line_editor, refused_keys_ring_the_bell_and_change_nothing) {
  // A modifier can turn a working key into a refused one: plain Home moves the cursor, Ctrl-Home
  // rings.
  const key refused_keys[] = {
      up,
      named_key(key_name::down),
      named_key(key_name::page_up),
      named_key(key_name::page_down),
      named_key(key_name::home, m::ctrl),
      named_key(key_name::page_up, m::ctrl),
      named_key(key_name::page_down, m::ctrl),
      named_key(key_name::back_tab),
      character_key(0),  // Ctrl-2
      ctrl('G'),
      ctrl('L'),
      character_key(30),  // Ctrl-^
      character_key(31),  // Ctrl-_
      character_key('a', m::alt),
      character_key('Z', m::alt),
      character_key('0', m::alt),
      character_key('-', m::alt),
      character_key('=', m::alt),
      function_key(1, m::shift),
      function_key(10, m::ctrl),
      function_key(11, m::alt),
      function_key(12, m::shift),
      named_key(key_name::refused),
  };
  for (const key& k : refused_keys) {
    // The code is shown beside the name because keys such as Ctrl-G and Ctrl-L differ only in
    // their code.
    SCOPED_TRACE(::testing::PrintToString(static_cast<int>(k.name)) + " code " +
                 std::to_string(k.code));
    // The cursor stands inside the line and insert mode is on, so a key that moved, placed
    // something or reset the mode would show. Ins has to come after Left, since Left ends insert
    // mode.
    const outcome o = type(seq({"AB", left, ins, k}));
    EXPECT_TRUE(o.bell);
    EXPECT_EQ(o.line.chars, "AB");
    EXPECT_EQ(o.line.cursor, 1u);
    EXPECT_EQ(o.line.mode, ins_mode);
  }
}

// A character typed as its glyph (UTF-8 or Latin-1) places its code only
// when a key of the table places that code: the codes 32 to 255 and those of
// Ctrl-A, D, O, P, Q, S, V, W, X, Y and Z. Every other glyph, the screen
// controls among them, rings the bell and leaves the line alone.
TEST(line_editor, a_glyph_is_placed_only_where_a_key_places_its_code) {
  const std::string placeable_controls = "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a";
  for (int code = 0; code <= 255; ++code) {
    SCOPED_TRACE("code " + std::to_string(code));
    // Used for the search and the expected text only. The range test below needs the int, because
    // codes from 128 up turn negative where char is signed.
    const char c = static_cast<char>(code);
    const bool placed =
        code >= 32 || (code != 0 && placeable_controls.find(c) != std::string::npos);
    // Typed in insert mode between A and B: code 24 gives A, the code, B with the cursor at 2,
    // while code 13 rings and leaves AB with the cursor at 1.
    const outcome o = type(
        seq({"AB", left, ins, key{key_name::glyph, static_cast<std::uint8_t>(code), 0, 0, 0}}));
    EXPECT_EQ(o.bell, !placed);
    EXPECT_EQ(o.line.chars, placed ? std::string("A") + c + "B" : "AB");
    EXPECT_EQ(o.line.cursor, placed ? 2u : 1u);
    EXPECT_EQ(o.line.mode, ins_mode);
  }
}

TEST(line_editor, other_keys_are_ignored_without_a_sound) {
  // The same modifier can ring on one key and be ignored on another: Alt with - is refused, Alt
  // with [ is ignored; Up alone is refused, Ctrl-Up is ignored.
  const key ignored_keys[] = {
      named_key(key_name::unknown),
      named_key(key_name::begin),
      named_key(key_name::left, m::alt),
      named_key(key_name::up, m::ctrl),
      named_key(key_name::insert, m::ctrl),
      named_key(key_name::del, m::ctrl),
      character_key('[', m::alt),
      character_key(27, m::alt),
      character_key(8, m::alt),
  };
  for (const key& k : ignored_keys) {
    SCOPED_TRACE(static_cast<int>(k.name));
    EXPECT_EQ(action_of(k), edit_action::ignore);
  }
  // Shift leaves the cursor keys what they are.
  EXPECT_EQ(action_of(named_key(key_name::left, m::shift)), edit_action::left);
  // Ctrl-C as a character, code 3, and the interrupt key lead to the same action.
  EXPECT_EQ(action_of(character_key(3)), edit_action::break_entry);
  EXPECT_EQ(action_of(named_key(key_name::interrupt)), edit_action::break_entry);
  EXPECT_EQ(action_of(character_key(13)), edit_action::enter);
}

TEST(line_editor, the_line_holds_at_most_255_characters) {
  const std::string full(255, 'x');
  // Keys typed on a line already full, with the cursor at 255 in overwrite mode. Seven Lefts put
  // it at 248, where a Tab needs eight cells and would end at 256, one too many, so none of its
  // blanks is placed.
  const struct {
    const char* what;
    std::vector<key> after;
    std::string line;
  } cases[] = {
      {"the 256th character", seq({"y"}), full},
      {"Right at the end", seq({right}), full},
      {"a Tab past the end", seq({left, left, left, left, left, left, left, tab}), full},
      {"overwriting inside still fits", seq({home, "y"}), "y" + full.substr(1)},
      {"insert mode at the limit", seq({home, ins, "y"}), full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The unknown key at the end is an ignored one, so the line stays full and as typed.
    const outcome o = type(seq({full.c_str()}) + keys(named_key(key_name::unknown)));
    entry_line line = o.line;
    // Starts afresh, so it tells only of the keys in after.
    bool bell = false;
    for (const key& k : c.after) {
      const edit_action action = action_of(k);
      if (action == edit_action::place) {
        line.typed_ahead.push_back(static_cast<char>(k.code));
        // The call stands to the left of the || on purpose: the other way round, a bell already
        // rung would skip the edit itself.
        bell = place_typed_ahead(line).bell || bell;
      } else {
        bell = edit_line(line, action).bell || bell;
      }
    }
    EXPECT_EQ(line.chars, c.line);
    // An unchanged line stands for a refusal here: only the overwriting case alters the line, and
    // it alone must be silent.
    EXPECT_EQ(bell, c.line == full);
  }
}

// The limit applies to the run as a whole: 245 and 11 make 256, so not even the ten that would fit
// are placed, while a run of 10 ends exactly at 255.
TEST(line_editor, a_typed_ahead_run_that_does_not_fit_is_refused_whole) {
  entry_line line;
  line.chars = std::string(245, 'x');
  // Set by hand along with the characters, because the run is placed at the cursor and must start
  // at the end of the line.
  line.cursor = 245;
  line.typed_ahead = std::string(11, 'y');
  const edit_result refused = place_typed_ahead(line);
  EXPECT_TRUE(refused.bell);
  EXPECT_EQ(line.chars.size(), 245u);
  // A refused run is dropped too, so its characters can't come back with the next one.
  EXPECT_TRUE(line.typed_ahead.empty());
  line.typed_ahead = std::string(10, 'y');
  const edit_result placed = place_typed_ahead(line);
  EXPECT_FALSE(placed.bell);
  EXPECT_EQ(line.chars, std::string(245, 'x') + std::string(10, 'y'));
  // The old end of the line, where the first new character went; nothing before it needs
  // redrawing.
  EXPECT_EQ(placed.first_changed, 245u);
}

TEST(line_editor, each_change_names_its_first_changed_position_and_what_vanished) {
  // One key typed after a prepared run. first_changed is the position to redraw from, and removed
  // is how many characters shorter the line became, the cells left over at its old end.
  struct change_case {
    const char* what;
    std::vector<key> before;
    key k;
    std::size_t first_changed;
    std::size_t removed;
  };
  // Expected when the characters stay as they were, be it a cursor move or a deletion with nothing
  // to delete.
  constexpr std::size_t none = edit_result::unchanged;
  // Ctrl-End at 1 in ABCDE changes the line from 1 and removes four characters; Backspace after
  // ABC changes it from 2 and removes one. Changes that lengthen or overwrite the line remove
  // none.
  const change_case cases[] = {
      {"typing at the end", seq({"ABC"}), character_key('D'), 3, 0},
      {"overwriting inside", seq({"ABC", left, left}), character_key('X'), 1, 0},
      {"inserting at the start", seq({"ABC", home, ins}), character_key('X'), 0, 0},
      {"Backspace at the end", seq({"ABC"}), backspace, 2, 1},
      {"Del inside", seq({"ABC", home}), del, 0, 1},
      {"Ctrl-End", seq({"ABCDE", home, right}), ctrl_end, 1, 4},
      {"Esc", seq({"ABC"}), esc, 0, 3},
      {"Tab", seq({"AB"}), tab, 2, 0},
      {"Right at the end", seq({"AB"}), right, 2, 0},
      {"a cursor move", seq({"ABC"}), left, none, 0},
      {"Home", seq({"ABC"}), home, none, 0},
      {"Del at the end", seq({"ABC"}), del, none, 0},
      {"Ctrl-End at the end", seq({"ABC"}), ctrl_end, none, 0},
      {"Esc on an empty line", seq({}), esc, none, 0},
  };
  for (const change_case& c : cases) {
    SCOPED_TRACE(c.what);
    entry_line line = type(c.before).line;
    const edit_action action = action_of(c.k);
    // The last key is applied here and not through type, because outcome keeps only the line and
    // the bell and would lose this result.
    edit_result r;
    if (action == edit_action::place) {
      line.typed_ahead.push_back(static_cast<char>(c.k.code));
      r = place_typed_ahead(line);
    } else {
      r = edit_line(line, action);
    }
    EXPECT_EQ(r.first_changed, c.first_changed);
    EXPECT_EQ(r.removed, c.removed);
  }
}

}  // namespace
}  // namespace verbanum
