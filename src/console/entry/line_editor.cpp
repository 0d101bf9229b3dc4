/*
 * Turns decoded keys into changes of one entry line and reports what each change leaves to redraw.
 * A key first becomes an action through action_of, and edit_line then applies that action to the
 * line. Characters to be placed take another path: they wait in `typed_ahead` until
 * place_typed_ahead puts the whole run in at the cursor. edit_line does not look at that run, so
 * it has to be placed before an action that moves the cursor, or it lands at the new position.
 * Nothing is kept here between calls; the line, cursor and mode live in the caller's entry_line.
 */
#include "console/entry/line_editor.h"

#include <algorithm>

namespace verbanum {

namespace {

// The control codes that act as editing keys; every other code is placed.
struct control_entry {
  std::uint8_t code;
  edit_action action;
};

// Code 0 has to stay in this table: a code not found here is placed, and the line holds only codes
// 1 to 255.
constexpr control_entry control_keys[] = {
    {0, edit_action::bell},  // Ctrl-2
    {2, edit_action::word_left},    {3, edit_action::break_entry}, {5, edit_action::erase_to_end},
    {6, edit_action::word_right},   {7, edit_action::bell},        {8, edit_action::backspace},
    {9, edit_action::tab},          {10, edit_action::line_feed},  {11, edit_action::home},
    {12, edit_action::bell},        {13, edit_action::enter},      {14, edit_action::end},
    {18, edit_action::switch_mode}, {20, edit_action::nothing},    {21, edit_action::erase_line},
    {27, edit_action::erase_line},  {28, edit_action::right},      {29, edit_action::left},
    {30, edit_action::bell},  // Ctrl-^
    {31, edit_action::bell},  // Ctrl-_
};

edit_action action_of_code(std::uint8_t code) {
  for (const control_entry& entry : control_keys) {
    if (entry.code == code) return entry.action;
  }
  return edit_action::place;
}

// Only the unaccented letters count, so codes above 127 separate words for the word moves.
bool is_letter_or_digit(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Alt with a letter, a digit, '-' or '=' rings; Alt with anything else is ignored.
edit_action action_of_alt(const key& k) {
  if (k.name == key_name::character &&
      (is_letter_or_digit(k.code) || k.code == '-' || k.code == '=')) {
    return edit_action::bell;
  }
  // Function keys ring under Alt as well, whatever their number.
  if (k.name == key_name::function) return edit_action::bell;
  return edit_action::ignore;
}

edit_action action_of_ctrl(const key& k) {
  switch (k.name) {
    case key_name::left:
      return edit_action::word_left;
    case key_name::right:
      return edit_action::word_right;
    case key_name::end:
      return edit_action::erase_to_end;
    case key_name::home:
    case key_name::page_up:
    case key_name::page_down:
    case key_name::function:
      return edit_action::bell;
    // Insert, Del, Up and Down end here: with Ctrl they do nothing, though without it they act or
    // ring.
    default:
      return edit_action::ignore;
  }
}

bool is_word_character(const entry_line& line, std::size_t at) {
  return is_letter_or_digit(static_cast<std::uint8_t>(line.chars[at]));
}

// Puts `run` at the cursor as the mode says; the line may not pass 255.
edit_result put_at_cursor(entry_line& line, std::string_view run) {
  edit_result result;
  if (run.empty()) return result;
  // With 10 characters, the cursor at 8 and a run of 5, insert mode needs 15 places, while
  // overwrite mode needs 13, because two characters are written over.
  const std::size_t length = line.mode == entry_mode::insert
                                 ? line.chars.size() + run.size()
                                 : std::max(line.chars.size(), line.cursor + run.size());
  // Tested before anything is touched, so a refused run leaves line and cursor as they were.
  if (length > line_limit) {
    result.bell = true;
    return result;
  }
  if (line.mode == entry_mode::insert) {
    line.chars.insert(line.cursor, run);
    result.inserted = run.size();
  } else {
    // The count replaced stops at the line's end; the rest of the run lengthens the line.
    line.chars.replace(line.cursor, std::min(run.size(), line.chars.size() - line.cursor), run);
  }
  result.first_changed = line.cursor;
  line.cursor += run.size();
  return result;
}

// Leaves the cursor alone; callers set it so that it never stands past the shortened line. A count
// of 0 reports no change.
edit_result erase(entry_line& line, std::size_t from, std::size_t count) {
  edit_result result;
  if (count == 0) return result;
  line.chars.erase(from, count);
  result.first_changed = from;
  result.removed = count;
  return result;
}

}  // namespace

edit_action action_of(const key& k) {
  // Alt is looked at first, so Alt together with Ctrl or Shift follows the Alt rules.
  if (k.modifiers & modifier::alt) return action_of_alt(k);
  switch (k.name) {
    case key_name::character:
      // Modifiers are not consulted here, since a control character already carries Ctrl in its
      // code.
      return action_of_code(k.code);
    case key_name::glyph:
      // A glyph places its code only where the key of that code would: the
      // glyph of CR, LF, BEL or FF must not put a screen control into the line.
      return action_of_code(k.code) == edit_action::place ? edit_action::place : edit_action::bell;
    case key_name::interrupt:
      return edit_action::break_entry;
    case key_name::refused:
    case key_name::back_tab:
      return edit_action::bell;
    case key_name::function:
      return k.modifiers == modifier::none ? edit_action::nothing : edit_action::bell;
    default:
      break;
  }
  if (k.modifiers & modifier::ctrl) return action_of_ctrl(k);
  // Shift leaves the cursor keys what they are.
  switch (k.name) {
    case key_name::left:
      return edit_action::left;
    case key_name::right:
      return edit_action::right;
    case key_name::home:
      return edit_action::home;
    case key_name::end:
      return edit_action::end;
    case key_name::insert:
      return edit_action::switch_mode;
    case key_name::del:
      return edit_action::del;
    case key_name::up:
    case key_name::down:
    case key_name::page_up:
    case key_name::page_down:
      return edit_action::bell;
    // Unknown sequences, the keypad's middle key, and the terminate, end-of-input and resize
    // events come out as `ignore`, so a caller has to act on those events itself.
    default:
      return edit_action::ignore;
  }
}

edit_result place_typed_ahead(entry_line& line) {
  const std::string run = std::move(line.typed_ahead);
  // A moved-from string has unspecified contents, so it is emptied explicitly. The run is gone
  // even when it is refused with a bell.
  line.typed_ahead.clear();
  return put_at_cursor(line, run);
}

edit_result edit_line(entry_line& line, edit_action action) {
  edit_result result;
  switch (action) {
    case edit_action::enter:
    case edit_action::end:
      line.cursor = line.chars.size();
      break;
    case edit_action::left:
      if (line.cursor > 0) --line.cursor;
      break;
    case edit_action::right:
      if (line.cursor < line.chars.size()) {
        ++line.cursor;
      } else {
        // At the end of the line Right adds a blank, and rings instead when the line already holds
        // 255 characters.
        result = put_at_cursor(line, " ");
      }
      break;
    case edit_action::home:
      line.cursor = 0;
      break;
    // Passes separators first, then the word before them: in "ab cd " the cursor goes from 6 to 3,
    // the start of "cd".
    case edit_action::word_left: {
      std::size_t at = line.cursor;
      while (at > 0 && !is_word_character(line, at - 1)) --at;
      while (at > 0 && is_word_character(line, at - 1)) --at;
      line.cursor = at;
      break;
    }
    // Finishes the current word, then passes the separators: in "ab, cd" the cursor goes from 0 to
    // 4.
    case edit_action::word_right: {
      std::size_t at = line.cursor;
      while (at < line.chars.size() && is_word_character(line, at)) ++at;
      while (at < line.chars.size() && !is_word_character(line, at)) ++at;
      line.cursor = at;
      break;
    }
    case edit_action::erase_to_end:
      result = erase(line, line.cursor, line.chars.size() - line.cursor);
      break;
    case edit_action::erase_line:
      result = erase(line, 0, line.chars.size());
      line.cursor = 0;
      break;
    case edit_action::backspace:
      if (line.cursor > 0) {
        --line.cursor;
        result = erase(line, line.cursor, 1);
      } else if (!line.chars.empty()) {
        // At the start of the line there is nothing to the left, so Backspace removes the first
        // character, as Del would.
        result = erase(line, 0, 1);
      }
      break;
    case edit_action::del:
      if (line.cursor < line.chars.size()) result = erase(line, line.cursor, 1);
      break;
    case edit_action::tab:
      // Blanks up to the next multiple of 8: five from cursor 3, eight from cursor 8. In overwrite
      // mode they replace what stands there. From 248 on, the run would pass 255 and is refused
      // whole.
      result = put_at_cursor(line, std::string(8 - line.cursor % 8, ' '));
      break;
    case edit_action::switch_mode:
      line.mode = line.mode == entry_mode::insert ? entry_mode::overwrite : entry_mode::insert;
      return result;
    case edit_action::bell:
      result.bell = true;
      return result;
    case edit_action::place:
    case edit_action::line_feed:
    case edit_action::break_entry:
    case edit_action::nothing:
    case edit_action::ignore:
      break;
  }
  // The mode column of the key table: the cursor and erasing keys end insert mode.
  switch (action) {
    case edit_action::enter:
    case edit_action::left:
    case edit_action::right:
    case edit_action::home:
    case edit_action::end:
    case edit_action::word_left:
    case edit_action::word_right:
    case edit_action::erase_to_end:
    case edit_action::erase_line:
    case edit_action::line_feed:
    case edit_action::break_entry:
      // Set after the edit, so a blank added by Right still goes in under the old mode and is
      // reported in `inserted`.
      line.mode = entry_mode::overwrite;
      break;
    default:
      // Backspace, Del and Tab keep the mode, so insert mode goes on after them.
      break;
  }
  return result;
}

}  // namespace verbanum
