// A window resized during an entry on a terminal that only takes lines
// (TERM=dumb, vt52): at the resize the terminal gets a new line and the
// whole entry again, its prompt and typed line broken at the new width, the
// cursor put back on its character; whatever the terminal made of the old
// rows (libvterm cuts them, tmux rewraps them) is left as it is. Each scene
// runs on a pseudo-terminal read by libvterm, where the bytes are checked
// too, and in tmux.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/program_run.h"
#include "support/terminal_harness.h"
#include "support/tmux_session.h"
#include "support/typical_run.h"

namespace verbanum {
namespace {

using testing::cursor_position;
using testing::scratch_folder;
using testing::terminal_harness;
using testing::tmux_session;

constexpr int window_rows = 30;

struct resize_scene {
  const char* name;
  const char* term;
  int columns;        // while typing
  std::string typed;  // at the menu's prompt
  int back;           // cursor-left keys after typing
  int new_columns;
  std::string after;  // what the line reads once a key is typed at the new width
};

void PrintTo(const resize_scene& s, std::ostream* out) {
  *out << s.name;
}

const std::string fifty = "11111111112222222222333333333344444444445555555555";

const resize_scene scenes[] = {
    // The new user's three scenes.
    {"a_long_line_in_a_narrower_window", "dumb", 100, fifty, 0, 40, fifty + "3"},
    {"a_short_line_in_a_narrower_window", "dumb", 100, "12", 0, 40, "123"},
    {"a_short_line_in_a_wider_window", "dumb", 40, "12", 0, 60, "123"},
    {"a_long_line_in_a_wider_window", "dumb", 40, fifty, 0, 100, fifty + "3"},
    // The cursor inside the line: back on its character, the key overwrites it.
    // adm3a backs up by BS, as dumb cannot.
    {"the_cursor_inside_a_long_line", "adm3a", 100, fifty, 5, 40,
     fifty.substr(0, 45) + "3" + fifty.substr(46)},
    {"the_cursor_inside_on_a_vt52", "vt52", 40, "ABCDEFGH", 3, 60, "ABCDE3GH"},
};

// The prompt and line as the program breaks them at `width`.
std::vector<std::string> rows_of(const std::string& text, int width) {
  std::vector<std::string> rows;
  for (std::size_t at = 0; at < text.size(); at += static_cast<std::size_t>(width)) {
    rows.push_back(text.substr(at, static_cast<std::size_t>(width)));
  }
  return rows;
}

// Whether the window's last rows, down to the cursor's, read `text` broken
// at `width` with nothing below them, and the cursor stands on position
// `cursor` of it (never at a row's end: the scenes keep off the width).
bool shows_entry(const std::vector<std::string>& window, cursor_position at,
                 const std::string& text, std::size_t cursor, int width) {
  const std::vector<std::string> expected = rows_of(text, width);
  const int last = at.row;
  const int first = last - static_cast<int>(expected.size()) + 1;
  if (first < 1 || last > static_cast<int>(window.size())) return false;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::string row = expected[i];
    while (!row.empty() && row.back() == ' ') row.pop_back();
    if (window[static_cast<std::size_t>(first - 1) + i] != row) return false;
  }
  for (std::size_t row = static_cast<std::size_t>(last); row < window.size(); ++row) {
    if (!window[row].empty()) return false;
  }
  const auto w = static_cast<std::size_t>(width);
  return cursor / w == expected.size() - 1 && at.column == static_cast<int>(cursor % w) + 1;
}

// The program in libvterm or in tmux, TERM naming the scene's terminal.
class line_window {
 public:
  line_window(bool in_tmux, const resize_scene& s) {
    folder_.write("SERIAL.DAT", testing::typical_start_line);
    if (in_tmux) {
      if (!tmux_session::available()) return;
      folder_.write("run",
                    std::string("#!/bin/sh\nTERM=") + s.term + " exec '" VERBANUM_BINARY "'\n");
      chmod((folder_ / "run").c_str(), 0755);
      tmux_.emplace(window_rows, s.columns, folder_.path().string(), (folder_ / "run").string());
    } else {
      testing::terminal_options o;
      o.rows = window_rows;
      o.columns = s.columns;
      o.directory = folder_.path().string();
      o.environment = {{"TERM", s.term}};
      o.answer_cursor_request = false;
      pty_.emplace(o);
      if (!pty_->start()) pty_.reset();
    }
  }
  bool started() const { return pty_ || (tmux_ && tmux_->started()); }

  void type(const std::string& keys) { pty_ ? pty_->type(keys) : tmux_->type(keys); }
  void resize(int columns) {
    pty_ ? pty_->resize(window_rows, columns) : tmux_->resize(window_rows, columns);
  }
  std::vector<std::string> rows() { return pty_ ? pty_->rows() : tmux_->rows(); }
  cursor_position cursor() { return pty_ ? pty_->cursor() : tmux_->cursor(); }
  bool wait_until(const std::function<bool()>& condition) {
    return pty_ ? pty_->wait_until(condition) : tmux_->wait_until(condition);
  }
  // Waits until the window shows the entry `text` at `width`, the cursor on
  // `cursor`, and `prompts` rows in all begin with the prompt: after the
  // resize, the entry as the terminal kept it and the entry shown again.
  bool shows(const std::string& text, std::size_t cursor, int width, int prompts = 1) {
    return wait_until([&] {
      const std::vector<std::string> window = rows();
      const auto starts = std::count_if(window.begin(), window.end(), [](const std::string& row) {
        return row.starts_with("?");
      });
      return starts == prompts && shows_entry(window, this->cursor(), text, cursor, width);
    });
  }
  std::string dump() { return pty_ ? pty_->dump() : tmux_->dump(); }
  terminal_harness* pty() { return pty_ ? &*pty_ : nullptr; }

 private:
  scratch_folder folder_;
  std::optional<terminal_harness> pty_;
  std::optional<tmux_session> tmux_;
};

class line_resize : public ::testing::TestWithParam<std::tuple<resize_scene, bool>> {};

TEST_P(line_resize, the_entry_is_shown_again_whole_at_the_resize) {
  const auto& [s, in_tmux] = GetParam();
  if (in_tmux && !tmux_session::available()) GTEST_SKIP() << "tmux is not installed";
  line_window w(in_tmux, s);
  ASSERT_TRUE(w.started());
  ASSERT_TRUE(w.shows("? ", 2, s.columns)) << w.dump();
  w.type(s.typed);
  const std::string entry = "? " + s.typed;
  ASSERT_TRUE(w.shows(entry, entry.size(), s.columns)) << w.dump();
  const std::size_t cursor = entry.size() - static_cast<std::size_t>(s.back);
  if (s.back > 0) {
    w.type(std::string(static_cast<std::size_t>(s.back), '\x1d'));
    ASSERT_TRUE(w.shows(entry, cursor, s.columns)) << w.dump();
  }
  const std::size_t before = w.pty() != nullptr ? w.pty()->bytes_written() : 0;

  // No key follows the resize: the entry is there at once.
  w.resize(s.new_columns);
  EXPECT_TRUE(w.shows(entry, cursor, s.new_columns, 2)) << w.dump();
  if (terminal_harness* pty = w.pty()) {
    // A new line, the rows the program broke at the new width, backspaces.
    // A full row needs no line end where the margins (am: dumb, adm3a, not
    // vt52) take the cursor on to the next row.
    const bool margins = std::string(s.term) != "vt52";
    std::string bytes = "\r\n";
    for (const std::string& row : rows_of(entry, s.new_columns)) {
      bytes += row;
      if (!(margins && static_cast<int>(row.size()) == s.new_columns)) bytes += "\r\n";
    }
    if (bytes.ends_with("\r\n")) bytes.resize(bytes.size() - 2);
    bytes.append(static_cast<std::size_t>(s.back), '\b');
    pty->wait_until([&] { return pty->output().substr(before) == bytes; });
    EXPECT_EQ(pty->output().substr(before), bytes);
  }

  // A key then edits the character the cursor shows.
  w.type("3");
  const std::string edited = "? " + s.after;
  EXPECT_TRUE(w.shows(edited, cursor + 1, s.new_columns, 2)) << w.dump();
}

INSTANTIATE_TEST_SUITE_P(line_resize, line_resize,
                         ::testing::Combine(::testing::ValuesIn(scenes), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<resize_scene, bool>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_in_tmux" : "_on_libvterm");
                         });

}  // namespace
}  // namespace verbanum
