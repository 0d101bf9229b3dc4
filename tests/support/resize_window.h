#pragma once
// The program's window under a resize test, whichever terminal shows it
// (libvterm, tmux, GNU screen inside tmux; other emulators' harnesses give
// the same view): what it shows, where its cursor stands, and whether an
// entry in progress stands there once, whole, its cursor on its character.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "support/program_run.h"
#include "support/terminal_harness.h"
#include "support/tmux_session.h"
#include "support/typical_run.h"

namespace verbanum::testing {

inline constexpr std::string_view menu = "1 TO CREATE OR 0 TO END AND CHOOSE TO PRINT";
inline constexpr std::string_view instruction =
    "TO CREATE SERIAL# INPUT,1 at a time,3 CAPITAL LETTERs AND END WITH !";
inline const std::string& record_line = typical_start_record;
inline const std::string home = "\x1b[H", end = "\x1b[F", left = "\x1b[D", right = "\x1b[C",
                         insert = "\x1b[2~", del = "\x1b[3~";
inline const std::string shell_lines = "SHELL LINE 1\r\nSHELL LINE 2\r\n";

std::size_t count_of(std::string_view in, std::string_view what);
std::string trimmed(std::string row);
// The rows `text` takes when drawn from column 1, `width` at a time.
std::vector<std::string> layout(std::string_view text, int width);
void append(std::vector<std::string>& to, const std::vector<std::string>& rows);
std::vector<std::string> without_blank_end(std::vector<std::string> rows);
// "1\r\n2\r\n..." up to n: the shell's lines above the program.
std::string lines_of_seq(int n);
// The run's lines up to the menu's prompt, at a width that holds them.
std::vector<std::string> opening(int width);

// An entry on the screen: its prompt and typed line as one text drawn from
// column 1, and the cursor's position in that text.
struct entry_text {
  std::string text;
  std::size_t cursor;

  static entry_text typed(std::string line);
  // The cursor's row (from 0) and column: after the last character at the
  // start of a row it shows at the end of the row above.
  cursor_position cell(int width) const;
};

// The window under test.
class window_view {
 public:
  virtual ~window_view() = default;
  virtual void type(std::string_view keys) = 0;
  // Resizes and waits until the program has answered and waits for keys.
  virtual void resize(int rows, int columns) = 0;
  // Resizes and goes straight on, the program's answer not waited for.
  virtual void resize_at_once(int rows, int columns) = 0;
  virtual std::vector<std::string> rows() = 0;
  virtual std::vector<std::string> history_and_rows() = 0;
  virtual cursor_position cursor() = 0;
  virtual bool wait_until(const std::function<bool()>& condition) = 0;
  virtual std::string dump() = 0;
  int width = 80;

  // All the terminal keeps, its blank rows at the end left out.
  std::vector<std::string> kept() { return without_blank_end(history_and_rows()); }
  // Whether the window shows `e` at its width ending on the cursor's row or
  // below it, the cursor on its cell, and no other row the terminal keeps
  // holds `fragment` (unless empty), a piece of the typed line.
  bool entry_shown(const entry_text& e, std::string_view fragment);
  bool shows_entry(const entry_text& e, std::string_view fragment) {
    return wait_until([&] { return entry_shown(e, fragment); });
  }
  bool keeps(const std::vector<std::string>& transcript) {
    return wait_until([&] { return kept() == transcript; });
  }
  bool at_prompt();
};

// Resizes the terminal and waits until the program has answered and waits
// for keys again.
void resize_window(terminal_harness& t, int rows, int columns);
void resize_window(tmux_session& s, int rows, int columns);

template <class window>
class view_of final : public window_view {
 public:
  view_of(window& w, int columns) : w_(w) { width = columns; }
  void type(std::string_view keys) override { w_.type(keys); }
  void resize(int rows, int columns) override {
    resize_window(w_, rows, columns);
    width = columns;
  }
  void resize_at_once(int rows, int columns) override {
    w_.resize(rows, columns);
    width = columns;
  }
  std::vector<std::string> rows() override { return w_.rows(); }
  std::vector<std::string> history_and_rows() override { return w_.history_and_rows(); }
  cursor_position cursor() override { return w_.cursor(); }
  bool wait_until(const std::function<bool()>& condition) override {
    return w_.wait_until(condition);
  }
  std::string dump() override { return w_.dump(); }

 private:
  window& w_;
};

enum class terminal_kind { libvterm, tmux, gnu_screen };
const char* name_of(terminal_kind kind);
// The parameter's name in test lists and failure messages.
void PrintTo(terminal_kind kind, std::ostream* out);

// The program in libvterm, tmux or GNU screen (inside tmux), its window
// `rows` x `columns`, after the shell's lines `before`, in a folder with the
// usual register. In tmux the shell runs the command `after` once the
// program has ended.
class resize_run {
 public:
  resize_run(bool in_tmux, int rows, int columns, const std::string& after = "",
             const std::string& before = shell_lines)
      : resize_run(in_tmux ? terminal_kind::tmux : terminal_kind::libvterm, rows, columns, after,
                   before) {}
  resize_run(terminal_kind kind, int rows, int columns, const std::string& after = "",
             const std::string& before = shell_lines);
  bool skipped() const { return skipped_; }
  bool started() const { return view_.get() != nullptr; }
  window_view& view() { return *view_.get(); }
  terminal_harness& harness() { return *harness_; }
  tmux_session& tmux() { return *tmux_; }
  const scratch_folder& folder() const { return folder_; }

 private:
  // Holds one view of either kind.
  struct any_view {
    std::optional<view_of<terminal_harness>> vterm;
    std::optional<view_of<tmux_session>> tmux;
    template <class window>
    void emplace(window& w, int columns) {
      if constexpr (std::is_same_v<window, tmux_session>) {
        tmux.emplace(w, columns);
      } else {
        vterm.emplace(w, columns);
      }
    }
    window_view* get() {
      if (vterm) return &*vterm;
      if (tmux) return &*tmux;
      return nullptr;
    }
    const window_view* get() const { return const_cast<any_view*>(this)->get(); }
  };

  bool skipped_;
  scratch_folder folder_;
  std::optional<terminal_harness> harness_;
  std::optional<tmux_session> tmux_;
  any_view view_;
};

// What is wrong with how the window shows `e` (drawn from column 1), empty
// when nothing: the cursor on its character's cell; the entry's rows on the
// window in order, ending on or below the cursor's row, from its first row
// when it fits the window (a terminal that rewraps may keep its first rows
// in its history, just above the window, as the rows it took there); and
// every row below it blank, the bottom row too. In a window of one row that
// row is the cursor's. The rows above it are the terminal's.
std::string entry_fault(window_view& v, const entry_text& e, bool rewraps);
// Waits until the entry stands; `fault` then tells what was wrong, with a dump.
bool entry_stands(window_view& v, const entry_text& e, bool rewraps, std::string& fault);

// libvterm and tmux.
class in_both : public ::testing::TestWithParam<bool> {
 protected:
  bool in_tmux() const { return GetParam(); }
};
std::string terminal_name(const ::testing::TestParamInfo<bool>& info);

// libvterm, tmux, and GNU screen inside tmux.
class in_each : public ::testing::TestWithParam<terminal_kind> {
 protected:
  terminal_kind in_tmux() const { return GetParam(); }
  bool rewraps() const { return GetParam() != terminal_kind::libvterm; }
};
std::string terminal_kind_name(const ::testing::TestParamInfo<terminal_kind>& info);

// The run names the variable it declares, which cannot be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define START_RUN(run, rows, columns)                                   \
  resize_run run(in_tmux(), (rows), (columns));                         \
  if (run.skipped()) GTEST_SKIP() << "tmux or screen is not installed"; \
  ASSERT_TRUE(run.started());                                           \
  window_view& v = run.view();                                          \
  ASSERT_TRUE(v.at_prompt()) << v.dump()
// NOLINTEND(bugprone-macro-parentheses)

}  // namespace verbanum::testing
