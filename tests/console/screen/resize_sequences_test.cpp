// Random sequences of resizes at an entry, in libvterm, tmux and GNU screen:
// sizes, keys and bursts drawn from a seed, so that a bad sequence can be
// run again alone, and the figure of a run is the number of bad ones. Those
// once found bad are run again on every test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/resize_window.h"

namespace verbanum::testing {
namespace {

// --- Random sequences of resizes -------------------------------------------

// How many sequences, from which seed: `make check-resize` sets them, and a
// failure names the seed and the sequence so that it can be run again alone
// (VERBANUM_RESIZE_SEED, VERBANUM_RESIZE_FIRST, VERBANUM_RESIZE_SEQUENCES).
unsigned long setting(const char* name, unsigned long otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::strtoul(value, nullptr, 10) : otherwise;
}

struct window_size {
  int rows;
  int columns;
};

std::string size_text(window_size s) {
  return std::to_string(s.columns) + "x" + std::to_string(s.rows);
}

// One sequence: an entry of random letters typed at the menu on a window of
// a random size, its cursor put at a random place, then several resizes to
// random sizes (width 20 to 160, height 6 to 50), some of them a shrink and a
// grow in a row; after each the entry must stand once, whole when it fits,
// the cursor on its character, nothing below it. Enter ends it.
class resize_sequence {
 public:
  explicit resize_sequence(unsigned long seed)
      : random_(static_cast<std::mt19937::result_type>(seed)) {}

  window_size any_size() { return {in(6, 50), in(20, 160)}; }

  void run(window_view& v, bool rewraps) {
    const window_size start = any_size();
    step(v, start, entry_text::typed(""), rewraps);
    if (::testing::Test::HasFatalFailure()) return;
    const int room = (start.rows - 2) * start.columns - 2;
    const int length = in(1, std::max(1, std::min(253, room)));
    std::string typed;
    for (int i = 0; i < length; ++i) {
      typed += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"[in(0, 51)];
    }
    entry_text e = entry_text::typed(typed);
    const int cursor = in(0, length);
    std::string keys = typed;
    if (cursor < length / 2) {
      keys += home;
      for (int i = 0; i < cursor; ++i) keys += "\x1b[C";
    } else {
      for (int i = cursor; i < length; ++i) keys += left;
    }
    e.cursor = 2 + static_cast<std::size_t>(cursor);
    v.type(keys);
    std::string fault;
    ASSERT_TRUE(entry_stands(v, e, rewraps, fault))
        << "typed at " << size_text(start) << ": " << fault;
    const int resizes = in(2, 5);
    for (int i = 0; i < resizes; ++i) {
      if (in(0, 3) == 0) {
        step(v, {in(6, 12), in(20, 40)}, e, rewraps);
        if (::testing::Test::HasFatalFailure()) return;
        step(v, {in(30, 50), in(100, 160)}, e, rewraps);
      } else {
        step(v, any_size(), e, rewraps);
      }
      if (::testing::Test::HasFatalFailure()) return;
    }
    v.type("\r");
    ASSERT_TRUE(v.at_prompt()) << "after Enter: " << sizes_ << "\n" << v.dump();
  }

  int in(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

 private:
  void step(window_view& v, window_size to, const entry_text& e, bool rewraps) {
    sizes_ += " " + size_text(to);
    v.resize(to.rows, to.columns);
    std::string fault;
    ASSERT_TRUE(entry_stands(v, e, rewraps, fault))
        << "sizes" << sizes_ << ", entry of " << e.text.size() - 2 << ", cursor at " << e.cursor - 2
        << ": " << fault;
  }

  std::mt19937 random_;
  std::string sizes_;
};

// One sequence of quick steps: an entry typed at the menu, then steps of one
// to three resizes sent one straight after another (sizes down to one row
// and one to three columns), each step with keys typed right after its last
// resize or between its resizes (letters over the line, Home, End, Left,
// Right), and no wait anywhere but for the entry to stand once the step is
// sent: it must then stand once at the latest size, whole when it fits, the
// cursor on its character, nothing below it.
class quick_sequence {
 public:
  explicit quick_sequence(unsigned long seed)
      : random_(static_cast<std::mt19937::result_type>(seed)) {}

  window_size any_size() {
    const int rows = in(0, 2) == 0 ? in(1, 3) : in(4, 50);
    const int kind = in(0, 3);
    const int columns = kind == 0 ? in(1, 3) : kind == 1 ? in(4, 20) : in(21, 160);
    return {rows, columns};
  }

  // What went wrong, empty when nothing did.
  std::string run(window_view& v, bool rewraps) {
    const int length = in(1, 200);
    std::string typed;
    for (int i = 0; i < length; ++i) typed += letter();
    entry_text e = entry_text::typed(typed);
    v.type(typed);
    std::string fault;
    if (!entry_stands(v, e, rewraps, fault)) return "typed at 80x25: " + fault;
    const int steps = in(2, 5);
    for (int i = 0; i < steps; ++i) {
      const int resizes = in(1, 3);
      // Each step told apart, so that a bad one can be run again as a scene.
      if (i > 0) steps_ += " |";
      for (int r = 0; r < resizes; ++r) {
        const window_size to = any_size();
        steps_ += " " + size_text(to);
        v.resize_at_once(to.rows, to.columns);
        if (in(0, 2) == 0) type_keys(v, e);
      }
      if (!entry_stands(v, e, rewraps, fault)) {
        return "steps" + steps_ + ", entry of " + std::to_string(e.text.size() - 2) +
               ", cursor at " + std::to_string(e.cursor - 2) + ": " + fault;
      }
    }
    v.resize(25, 80);
    v.type("\r");
    if (!v.at_prompt()) return "after Enter: " + steps_ + "\n" + v.dump();
    return "";
  }

 private:
  int in(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  char letter() { return "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"[in(0, 51)]; }

  // One to four keys, and the entry as they leave it (overwrite mode).
  void type_keys(window_view& v, entry_text& e) {
    std::string keys;
    for (int n = in(1, 4); n > 0; --n) {
      switch (in(0, 4)) {
        case 0:
          keys += home;
          e.cursor = 2;
          steps_ += " Home";
          break;
        case 1:
          keys += end;
          e.cursor = e.text.size();
          steps_ += " End";
          break;
        case 2:
          keys += left;
          if (e.cursor > 2) --e.cursor;
          steps_ += " Left";
          break;
        case 3:
          // At the end of the line Right puts a blank there.
          if (e.cursor == e.text.size() && e.text.size() >= 250) break;
          keys += right;
          if (e.cursor == e.text.size()) e.text += ' ';
          ++e.cursor;
          steps_ += " Right";
          break;
        default: {
          if (e.cursor == e.text.size() && e.text.size() >= 250) break;
          const char c = letter();
          keys += c;
          if (e.cursor == e.text.size()) {
            e.text += c;
          } else {
            e.text[e.cursor] = c;
          }
          ++e.cursor;
          steps_ += std::string(" '") + c + "'";
          break;
        }
      }
    }
    v.type(keys);
  }

  std::mt19937 random_;
  std::string steps_;
};

// Sequences `first` to `first + count - 1`, `per_run` of them in each run of
// the program.
template <class sequence = resize_sequence>
void run_sequences(terminal_kind kind, unsigned long seed, unsigned long first, unsigned long count,
                   unsigned long per_run) {
  for (unsigned long done = 0; done < count;) {
    resize_run run(kind, 25, 80);
    if (run.skipped()) GTEST_SKIP() << "tmux or screen is not installed";
    ASSERT_TRUE(run.started());
    window_view& v = run.view();
    ASSERT_TRUE(v.at_prompt()) << v.dump();
    for (unsigned long i = 0; i < per_run && done < count; ++i, ++done) {
      const unsigned long index = first + done;
      SCOPED_TRACE("seed " + std::to_string(seed) + ", sequence " + std::to_string(index));
      sequence(seed * 100003UL + index).run(v, kind != terminal_kind::libvterm);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(resize_sequences, on_libvterm) {
  run_sequences(terminal_kind::libvterm, setting("VERBANUM_RESIZE_SEED", 30),
                setting("VERBANUM_RESIZE_FIRST", 0), setting("VERBANUM_RESIZE_SEQUENCES", 60), 10);
}

TEST(resize_sequences, in_tmux) {
  run_sequences(terminal_kind::tmux, setting("VERBANUM_RESIZE_SEED", 30),
                setting("VERBANUM_RESIZE_FIRST", 0), setting("VERBANUM_RESIZE_TMUX_SEQUENCES", 6),
                10);
}

TEST(resize_sequences, in_gnu_screen) {
  run_sequences(terminal_kind::gnu_screen, setting("VERBANUM_RESIZE_SEED", 30),
                setting("VERBANUM_RESIZE_FIRST", 0), setting("VERBANUM_RESIZE_SCREEN_SEQUENCES", 3),
                10);
}

// Quick sequences `first` on, `count` of them, each bad one told (the first
// three in full) and a new run of the program started after it; the figure
// is the number of bad ones.
void run_quick_sequences(terminal_kind kind, unsigned long count) {
  const unsigned long seed = setting("VERBANUM_RESIZE_SEED", 30);
  const unsigned long first = setting("VERBANUM_RESIZE_FIRST", 0);
  unsigned long bad = 0;
  std::string faults;
  for (unsigned long done = 0; done < count;) {
    resize_run run(kind, 25, 80);
    if (run.skipped()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(run.started());
    window_view& v = run.view();
    ASSERT_TRUE(v.at_prompt()) << v.dump();
    for (unsigned long i = 0; i < 10 && done < count; ++i, ++done) {
      const unsigned long index = first + done;
      const std::string fault =
          quick_sequence(seed * 100003UL + index).run(v, kind != terminal_kind::libvterm);
      if (fault.empty()) continue;
      ++bad;
      faults += "sequence " + std::to_string(index) + ": " +
                (bad <= 3 ? fault : fault.substr(0, fault.find('\n'))) + "\n";
      ++done;
      break;
    }
  }
  EXPECT_EQ(bad, 0u) << bad << " of " << count << " bad, seed " << seed << "\n" << faults;
}

// Quick sequences once bad on libvterm, each run alone in a program of its
// own (seed, sequence): a pending wrap in a window of one column; bursts
// through narrower windows whose cursor reports read as rewraps, or whose
// pending wrap took a column more at the growth.
TEST(resize_sequences, once_bad_quick_steps_on_libvterm) {
  struct once_bad {
    unsigned long seed, index;
  };
  for (const once_bad b : {once_bad{1767, 243}, once_bad{1767, 58}, once_bad{2027, 80},
                           once_bad{2027, 230}, once_bad{4242, 266}, once_bad{4242, 288}}) {
    resize_run run(terminal_kind::libvterm, 25, 80);
    ASSERT_TRUE(run.started());
    window_view& v = run.view();
    ASSERT_TRUE(v.at_prompt()) << v.dump();
    EXPECT_EQ(quick_sequence(b.seed * 100003UL + b.index).run(v, false), "")
        << "seed " << b.seed << ", sequence " << b.index;
  }
}

TEST(resize_sequences, quick_steps_on_libvterm) {
  run_quick_sequences(terminal_kind::libvterm, setting("VERBANUM_RESIZE_QUICK_SEQUENCES", 150));
}

TEST(resize_sequences, quick_steps_in_tmux) {
  run_quick_sequences(terminal_kind::tmux, setting("VERBANUM_RESIZE_QUICK_TMUX_SEQUENCES", 6));
}

// Each run begins with a resize while start-up waits for the cursor report
// (the terminal answers only after it), then goes on with one sequence.
TEST(resize_sequences, after_a_resize_during_the_start_ups_wait) {
  const unsigned long seed = setting("VERBANUM_RESIZE_SEED", 30);
  const unsigned long count = setting("VERBANUM_RESIZE_START_SEQUENCES", 10);
  for (unsigned long index = 0; index < count; ++index) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", start-up sequence " + std::to_string(index));
    resize_sequence sequence(seed * 100019UL + index);
    scratch_folder folder;
    folder.write("SERIAL.DAT", record_line + "\r\n");
    terminal_options o;
    o.directory = folder.path().string();
    o.answer_cursor_request = false;
    terminal_harness t(o);
    ASSERT_TRUE(t.start());
    ASSERT_TRUE(t.wait_until([&] { return t.output().find("\x1b[6n") != std::string::npos; }));
    const window_size size = sequence.any_size();
    t.resize(size.rows, size.columns);
    t.answer_cursor_requests(true);
    t.type("\x1b[1;1R");
    view_of<terminal_harness> v(t, size.columns);
    ASSERT_TRUE(v.at_prompt()) << size_text(size) << "\n" << t.dump();
    sequence.run(v, false);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace verbanum::testing
