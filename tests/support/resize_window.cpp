// The resize tests' view of a terminal: libvterm's harness, tmux and GNU
// screen given one face, and the check of an entry in progress on it.
#include "support/resize_window.h"

#include <algorithm>

namespace verbanum::testing {

// The search goes on one character after each match, so overlapping ones count too: "aa" is found
// twice in "aaa".
std::size_t count_of(std::string_view in, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = in.find(what); at != std::string_view::npos; at = in.find(what, at + 1)) {
    ++n;
  }
  return n;
}

std::string trimmed(std::string row) {
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

// Cuts the text into rows as a terminal that wraps at `width` would, one column to a byte:
// "abcdefg" at width 3 gives "abc", "def" and "g". A text that fills its last row adds no empty
// one, and an empty text gives one blank row. The width must be above zero, or the loop would not
// advance.
std::vector<std::string> layout(std::string_view text, int width) {
  std::vector<std::string> rows;
  for (std::size_t at = 0; at < text.size(); at += static_cast<std::size_t>(width)) {
    rows.push_back(trimmed(std::string(text.substr(at, static_cast<std::size_t>(width)))));
  }
  if (rows.empty()) rows.emplace_back();
  return rows;
}

void append(std::vector<std::string>& to, const std::vector<std::string>& rows) {
  to.insert(to.end(), rows.begin(), rows.end());
}

// Blank rows between others stay; only those at the end go.
std::vector<std::string> without_blank_end(std::vector<std::string> rows) {
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

std::string lines_of_seq(int n) {
  std::string lines;
  for (int i = 1; i <= n; ++i) lines += std::to_string(i) + "\r\n";
  return lines;
}

std::vector<std::string> opening(int width) {
  std::vector<std::string> rows{"SHELL LINE 1", "SHELL LINE 2", "VERBANUM"};
  append(rows, layout(record_line, width));
  append(rows, layout(menu, width));
  return rows;
}

entry_text entry_text::typed(std::string line) {
  // The length is taken before the line is moved from. The 2 is for the prompt "? ", so for "AB"
  // the cursor is 4, just past the text.
  const std::size_t end = line.size() + 2;
  return {"? " + std::move(line), end};
}

cursor_position entry_text::cell(int width) const {
  const auto w = static_cast<std::size_t>(width);
  // At the end of a text that fills its last row, a terminal holds the cursor on the last column
  // until another character comes. With 20 characters at width 10, cursor 20 is row 1, column 10,
  // while cursor 10 is row 1, column 1. Rows count from 0 here, columns from 1.
  if (cursor == text.size() && cursor > 0 && cursor % w == 0) {
    return {static_cast<int>(cursor / w) - 1, width};
  }
  return {static_cast<int>(cursor / w), static_cast<int>(cursor % w) + 1};
}

// Finds the entry from the cursor's row and compares the rows that lie on the window, leaving out
// its bottom row. With a fragment, it also demands that no other row holds that text, which would
// be a stale copy of the entry.
bool window_view::entry_shown(const entry_text& e, std::string_view fragment) {
  const std::vector<std::string> window = rows();
  const cursor_position at = cursor();
  const cursor_position cell = e.cell(width);
  if (at.column != cell.column) return false;
  const std::vector<std::string> expected = layout(e.text, width);
  // With the cursor on window row 1 and on entry row 2, this is -1, and the entry's rows 0 and 1
  // are passed over as above the window.
  const int first = at.row - cell.row;  // the entry's first row, maybe above the window
  std::vector<bool> entry_row(window.size(), false);
  for (int i = 0; i < static_cast<int>(expected.size()); ++i) {
    const int row = first + i;
    if (row < 1) continue;
    if (row >= static_cast<int>(window.size())) break;
    if (window[static_cast<std::size_t>(row - 1)] != expected[static_cast<std::size_t>(i)]) {
      return false;
    }
    entry_row[static_cast<std::size_t>(row - 1)] = true;
  }
  if (fragment.empty()) return true;
  const std::vector<std::string> all = history_and_rows();
  const std::size_t history = all.size() - window.size();
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Only entry rows matched on the window are excused; the history is searched in full.
    if (i >= history && entry_row[i - history]) continue;
    if (all[i].find(fragment) != std::string::npos) return false;
  }
  return true;
}

bool window_view::at_prompt() {
  return wait_until([&] {
    const cursor_position at = cursor();
    // Column 3 is the one after "? ", and the row is compared without its trailing blank.
    return at.column == 3 && rows()[static_cast<std::size_t>(at.row - 1)] == "?";
  });
}

// What the program writes for one size must not reach the terminal at the
// next, and a key typed at the moment of the resize may be taken before it.
void resize_window(terminal_harness& t, int rows, int columns) {
  // Counted before the resize, so that the wait asks for bytes written after it. Waiting for keys
  // alone could already be true from before the program noticed the new size.
  const std::size_t before = t.bytes_written();
  t.resize(rows, columns);
  t.wait_until([&] { return t.bytes_written() > before && t.waiting_for_keys(); });
  t.wait_until([] { return false; }, 0);
}

void resize_window(tmux_session& s, int rows, int columns) {
  s.resize_and_settle(rows, columns);
}

const char* name_of(terminal_kind kind) {
  switch (kind) {
    case terminal_kind::libvterm:
      return "on_libvterm";
    case terminal_kind::tmux:
      return "in_tmux";
    case terminal_kind::gnu_screen:
      return "in_gnu_screen";
  }
  return "";
}

// GoogleTest finds this by the argument's namespace, so it has to stay beside terminal_kind;
// failure messages then show the name.
void PrintTo(terminal_kind kind, std::ostream* out) {
  *out << name_of(kind);
}

std::string terminal_name(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "in_tmux" : "on_libvterm";
}

std::string terminal_kind_name(const ::testing::TestParamInfo<terminal_kind>& info) {
  return name_of(info.param);
}

// GNU screen runs inside tmux, which shows it; no command runs after.
resize_run::resize_run(terminal_kind kind, int rows, int columns, const std::string& after,
                       const std::string& before)
    : skipped_(kind != terminal_kind::libvterm &&
               (!tmux_session::available() ||
                (kind == terminal_kind::gnu_screen && !tmux_session::screen_available()))) {
  // Written before any terminal starts, as the program runs in this folder.
  folder_.write("SERIAL.DAT", record_line + "\r\n");
  if (skipped_) return;
  if (kind == terminal_kind::gnu_screen) {
    tmux_.emplace(rows, columns, folder_.path().string(), VERBANUM_BINARY, before,
                  tmux_session::in_gnu_screen{});
    // The view is made only for a terminal that has started, and it refers to the session held in
    // tmux_.
    if (tmux_->started()) view_.emplace<tmux_session>(*tmux_, columns);
  } else if (kind == terminal_kind::tmux) {
    tmux_.emplace(rows, columns, folder_.path().string(), VERBANUM_BINARY, before, after);
    if (tmux_->started()) view_.emplace<tmux_session>(*tmux_, columns);
  } else {
    terminal_options o;
    o.rows = rows;
    o.columns = columns;
    o.directory = folder_.path().string();
    o.preset = before;
    // The cursor after the shell's lines (those after a saved cursor are
    // written below it, and it goes back).
    const std::string lines = before.substr(0, before.find("\0337"));
    // Each line end moves the cursor down one row from row 1, so two lines give row 3. More lines
    // than the window has would scroll it, hence the cap at the last row.
    int after_lines = 1;
    for (std::size_t at = lines.find("\r\n"); at != std::string::npos;
         at = lines.find("\r\n", at + 2)) {
      ++after_lines;
    }
    o.start_row = std::min(after_lines, rows);
    o.keeps_cut_cells = true;
    o.keeps_wrap_without_autowrap = true;
    harness_.emplace(o);
    if (harness_->start()) view_.emplace<terminal_harness>(*harness_, columns);
  }
}

// Returns the first fault found, or an empty text when the entry stands as it should. The entry is
// located from the cursor's row, and the bottom row of the window is kept free of it unless the
// window has only one row.
std::string entry_fault(window_view& v, const entry_text& e, bool rewraps) {
  const std::vector<std::string> window = v.rows();
  const int height = static_cast<int>(window.size());
  const cursor_position at = v.cursor();
  const cursor_position cell = e.cell(v.width);
  if (height == 1) {
    if (at.row != 1 || at.column != cell.column) return "the cursor is not on its character";
    if (window[0] != layout(e.text, v.width)[static_cast<std::size_t>(cell.row)]) {
      return "the one row is not the cursor's row of the entry";
    }
    return "";
  }
  // tmux shows a pending wrap one column past the last.
  const bool pending = at.column == v.width + 1 && cell.column == v.width;
  if (at.column != cell.column && !pending) return "the cursor is not on its character's column";
  const std::vector<std::string> expected = layout(e.text, v.width);
  const int count = static_cast<int>(expected.size());
  const int first = at.row - cell.row;
  // In a window of 24 rows, an entry of up to 23 fits.
  const bool fits = count <= height - 1;
  if (fits && first < 1) {
    if (!rewraps) return "an entry that fits the window is not whole on it";
    // Its first rows where tmux took them, right above the window.
    const std::vector<std::string> all = v.history_and_rows();
    const int history = static_cast<int>(all.size()) - height;
    for (int i = 0; i < 1 - first; ++i) {
      // With first at -1 and 50 rows of history, two entry rows lie above the window, and they
      // must be history rows 48 and 49, the last two.
      const int kept = history + first - 1 + i;
      if (kept < 0 ||
          all[static_cast<std::size_t>(kept)] != expected[static_cast<std::size_t>(i)]) {
        return "the entry's first rows are neither on the window nor just above it";
      }
    }
  }
  for (int i = 0; i < count; ++i) {
    const int row = first + i;
    if (row < 1) continue;
    // Only an entry too long for the window may go on below it, and then only after the cursor's
    // row.
    if (row > height - 1) {
      if (fits) return "an entry that fits the window runs on below it";
      if (row <= at.row) return "the cursor's row is below the text window";
      break;
    }
    if (window[static_cast<std::size_t>(row - 1)] != expected[static_cast<std::size_t>(i)]) {
      return "row " + std::to_string(row) + " is not the entry's row " + std::to_string(i + 1);
    }
  }
  const int last = first + count - 1;
  for (int row = std::max(last + 1, 1); row <= height; ++row) {
    if (!window[static_cast<std::size_t>(row - 1)].empty()) {
      return "row " + std::to_string(row) + " below the entry is not blank";
    }
  }
  return "";
}

// Each try overwrites the fault, so a failure tells of the last state seen. The dump is added on
// success too, so callers must go by the result and not by an empty fault.
bool entry_stands(window_view& v, const entry_text& e, bool rewraps, std::string& fault) {
  const bool stands = v.wait_until([&] {
    fault = entry_fault(v, e, rewraps);
    return fault.empty();
  });
  fault += "\n" + v.dump();
  return stands;
}

}  // namespace verbanum::testing
