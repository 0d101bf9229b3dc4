// Every kind of edit inside an entry, as libvterm shows the bytes the screen
// sends: insert, delete and overwrite at the start, in the middle, on both
// sides of a row's end and at the end of lines of one to four rows, also of
// lines that end at the right edge with the wrap pending, on a window the
// program has never written below the entry and on one it has filled. After
// every key the terminal's cursor, and after the edit every row, must be what
// a plain string model of the line gives; the screen sends inserts and
// deletes as the terminal's own ICH and DCH, so these are proven row by row.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "console/entry/keyboard_entry.h"
#include "console/screen/screen.h"
#include "support/host_double.h"
#include "support/terminal_harness.h"
#include "support/typed_keys.h"

namespace verbanum {
namespace {

using testing::cursor_position;
using testing::host_double;
using testing::terminal_emulator;

constexpr int width = 20;
constexpr int height = 25;

using namespace testing::typed_keys;

// Keys as the operator types them, one burst at a time with the editor
// waiting in between; at each wait `on_wait` looks at the terminal.
class waiting_keyboard final : public host::keyboard_port {
 public:
  std::function<void(std::size_t)> on_wait;  // with the number of bursts read

  void burst(const std::string& bytes) {
    for (char c : bytes) script_.push_back(static_cast<unsigned char>(c));
    script_.push_back(-1);
  }
  bool input_is_terminal() override { return true; }
  bool start() override { return true; }
  void restore() override {}
  unsigned char erase_character() override { return 0x7F; }
  host::input_event read_input(int timeout_ms) override {
    while (!script_.empty() && script_.front() < 0) {
      script_.pop_front();
      if (timeout_ms >= 0) return {host::input_kind::timeout, 0, 0};
      if (on_wait) on_wait(waits_++);
    }
    if (script_.empty()) return {host::input_kind::end_of_input, 0, 0};
    const int b = script_.front();
    script_.pop_front();
    return {host::input_kind::byte, static_cast<unsigned char>(b), 0};
  }
  bool input_waiting() override { return !script_.empty() && script_.front() >= 0; }
  void discard_input() override {}

 private:
  std::deque<int> script_;
  std::size_t waits_ = 0;
};

// The line as a string, with its cursor, edited by the rules of the keys.
struct line_model {
  std::string chars;
  std::size_t cursor = 0;
  bool insert_mode = false;

  void apply(const std::string& key) {
    if (key == home) {
      cursor = 0;
    } else if (key == end) {
      cursor = chars.size();
    } else if (key == left) {
      --cursor;
    } else if (key == right) {
      ++cursor;
    } else if (key == insert) {
      insert_mode = !insert_mode;
      return;
    } else if (key == del) {
      if (cursor < chars.size()) chars.erase(cursor, 1);
      return;
    } else if (key == backspace) {
      if (cursor > 0) {
        chars.erase(--cursor, 1);
      } else if (!chars.empty()) {
        chars.erase(0, 1);
      }
      return;
    } else if (insert_mode) {
      chars.insert(cursor, key);
      cursor += key.size();
      return;
    } else {
      chars.replace(cursor, std::min(key.size(), chars.size() - cursor), key);
      cursor += key.size();
      return;
    }
    insert_mode = false;  // the cursor keys end insert mode
  }
};

// The rows "? " and the line take from the entry's first row.
int rows_of(std::size_t length) {
  return std::max(1, static_cast<int>((2 + length + width - 1) / width));
}

// Where the terminal shows the cursor: at the end of a line that fills its
// last row, on that row's last column, the wrap being left pending.
cursor_position cursor_of(const line_model& line, int first_row) {
  const int offset = 2 + static_cast<int>(line.cursor);
  if (line.cursor == line.chars.size() && offset % width == 0) {
    return {first_row + offset / width - 1, width};
  }
  return {first_row + offset / width, offset % width + 1};
}

struct window_kind {
  const char* what;
  // Lines shown before the entry: the window filled, every cell known.
  int lines_before;
};

const window_kind windows[] = {
    {"on a fresh window", 0},
    {"on a filled window", 40},
};

struct edit_kind {
  const char* what;
  std::vector<std::string> keys;  // from the cursor's place on
};

const edit_kind edits[] = {
    {"insert", {insert, "Q"}},  {"insert of three typed together", {insert, "QRS"}},
    {"overwrite", {"Q"}},       {"Del", {del}},
    {"Backspace", {backspace}},
};

struct outcome {
  int failures = 0;
  bool moved_by_the_terminal = false;  // ICH or DCH was sent
};

bool sends_ich_or_dch(std::string_view bytes) {
  for (std::size_t at = bytes.find("\x1b["); at != std::string_view::npos;
       at = bytes.find("\x1b[", at + 1)) {
    std::size_t k = at + 2;
    while (k < bytes.size() && bytes[k] >= '0' && bytes[k] <= '9') ++k;
    if (k < bytes.size() && (bytes[k] == '@' || bytes[k] == 'P')) return true;
  }
  return false;
}

// Types the line, goes to `at` and makes the edit, checking the terminal.
void check_edit(const window_kind& window, std::size_t length, std::size_t at,
                const edit_kind& edit, outcome& seen) {
  host_double host;
  terminal_emulator term(height, width);
  host.display.show_on(term);
  std::string sent;
  host.display.on_terminal = [&](std::string_view bytes) {
    term.feed(bytes);
    sent.append(bytes);
  };
  waiting_keyboard keyboard;
  host::install({&host.display, &keyboard, nullptr, nullptr, &host.system});
  start_screen();
  for (int i = 0; i < window.lines_before; ++i) {
    screen().put_text("LINE " + std::to_string(i));
    screen().end_line();
  }
  // Room below for the longest line, so that the window does not scroll.
  for (int i = 0; i < 5 && window.lines_before > 0; ++i) screen().end_line();
  if (window.lines_before > 0) move_screen_cursor({screen_cursor().row - 5, 1});

  std::vector<std::string> keys{varied_letters(length)};
  if (at < length / 2) {
    keys.push_back(home);
    for (std::size_t i = 0; i < at; ++i) keys.push_back(right);
  } else {
    keys.push_back(end);
    for (std::size_t i = at; i < length; ++i) keys.push_back(left);
  }
  const std::size_t edit_from = keys.size();
  keys.insert(keys.end(), edit.keys.begin(), edit.keys.end());
  keyboard.burst("");  // a first wait, with the prompt shown
  for (const std::string& k : keys) keyboard.burst(k);
  keyboard.burst("\r");

  int first_row = 0;
  std::vector<std::string> before;  // the window as the prompt left it
  std::size_t sent_before_edit = 0;
  line_model line;
  int most_rows = 1;
  keyboard.on_wait = [&](std::size_t wait) {
    if (wait == 0) {
      first_row = term.cursor().row;
      before = term.rows();
    } else {
      line.apply(keys[wait - 1]);
      most_rows = std::max(most_rows, rows_of(line.chars.size()));
    }
    if (wait == edit_from) sent_before_edit = sent.size();
    const cursor_position expected = cursor_of(line, first_row);
    if (term.cursor() != expected) {
      ADD_FAILURE() << "after key " << wait << " the cursor stands at " << term.cursor().row << ","
                    << term.cursor().column << ", not " << expected.row << "," << expected.column
                    << "\n"
                    << term.dump();
      ++seen.failures;
    }
    if (wait < keys.size()) return;
    // After the edit: every row as the line lays out, blanks where it shrank.
    std::vector<std::string> rows = before;
    const std::string shown = "? " + line.chars;
    for (std::size_t r = 0; r < static_cast<std::size_t>(most_rows); ++r) {
      const std::size_t from = r * static_cast<std::size_t>(width);
      rows.at(static_cast<std::size_t>(first_row - 1) + r) =
          from < shown.size() ? shown.substr(from, width) : "";
    }
    if (term.rows() != rows) {
      ADD_FAILURE() << "the line " << line.chars << " is shown as\n" << term.dump();
      ++seen.failures;
    }
    if (sends_ich_or_dch(sent.substr(sent_before_edit))) seen.moved_by_the_terminal = true;
  };
  text words;
  keyboard_entry({"", true, {{field_kind::words, nullptr, &words}}});
  EXPECT_EQ(std::string(words.view()), line.chars);
  flush_screen();
  host.display.on_terminal = nullptr;
}

TEST(line_editor_edits, show_on_the_terminal_exactly_as_the_line_holds_them) {
  // Lines of one to four rows, each also ending at the right edge.
  std::vector<std::size_t> lengths;
  for (int rows = 1; rows <= 4; ++rows) {
    lengths.push_back(static_cast<std::size_t>(rows * width - 2 - 5));
    lengths.push_back(static_cast<std::size_t>(rows * width - 2));
  }
  outcome seen;
  for (const window_kind& window : windows) {
    for (const std::size_t length : lengths) {
      // The start, the middle, the last cell of the first row and the first
      // of the second, the last character and the end.
      std::vector<std::size_t> places{0,
                                      length / 2,
                                      static_cast<std::size_t>(width - 3),
                                      static_cast<std::size_t>(width - 2),
                                      length - 1,
                                      length};
      std::sort(places.begin(), places.end());
      places.erase(std::unique(places.begin(), places.end()), places.end());
      for (const std::size_t at : places) {
        if (at > length) continue;
        for (const edit_kind& edit : edits) {
          SCOPED_TRACE(std::string(edit.what) + " at " + std::to_string(at) + " of " +
                       std::to_string(length) + " " + window.what);
          check_edit(window, length, at, edit, seen);
          if (seen.failures > 20) FAIL() << "too many failures";
        }
      }
    }
  }
  EXPECT_TRUE(seen.moved_by_the_terminal) << "no edit was sent as ICH or DCH";
}

}  // namespace
}  // namespace verbanum
