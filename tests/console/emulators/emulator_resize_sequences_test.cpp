// Random resize sequences in real emulators, one that rewraps (kitty) and
// one that cuts its rows (rxvt-unicode): sizes down to one row and one to
// three columns, the steps of a burst sent with no wait between them, cursor
// keys between the steps and right after; once the emulator has the burst's
// last size, the entry stands as the program holds it. `make test` runs the
// first of seed 38 (6 in kitty, 30 in rxvt-unicode), `make check-resize` 300
// (VERBANUM_RESIZE_EMULATOR_SEQUENCES, VERBANUM_RESIZE_SEED); a failure
// names its seed, sequence and steps, and VERBANUM_RESIZE_FIRST starts
// from that sequence (what the emulator showed before it may matter).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <string>

#include "support/emulator_run.h"
#include "support/entry_on_screen.h"
#include "support/program_run.h"

namespace verbanum {
namespace {

using testing::emulator_kind;
using testing::emulator_run;
using testing::emulator_screen;
using testing::entry_in_progress;
using testing::scratch_folder;

unsigned long setting(const char* name, unsigned long otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::strtoul(value, nullptr, 10) : otherwise;
}

struct program_in_emulator {
  scratch_folder folder;
  std::unique_ptr<emulator_run> run;

  explicit program_in_emulator(emulator_kind kind) {
    folder.write("SERIAL.DAT", "4,\"XYZ!\",908988\r\n");
    testing::emulator_start start;
    start.folder = folder.path().string();
    run = testing::start_emulator(kind, start);
  }
  bool at_prompt() {
    return run->wait_until([](const emulator_screen& s) {
      return s.cursor_column == 3 && s.row(s.cursor_row) == "?";
    });
  }
};

class sequence {
 public:
  sequence(unsigned long seed, bool rewraps)
      : random_(static_cast<std::mt19937::result_type>(seed)), rewraps_(rewraps) {}

  // The fault of this sequence, empty when there is none.
  std::string run(emulator_run& r) {
    r.resize_and_settle(in(8, 40), in(30, 140));
    std::string fault;
    if (!entry_stands(r, e_, rewraps_, fault)) return "no prompt at the start: " + fault;
    const emulator_screen start = *r.read();
    steps_ = "at " + std::to_string(start.columns) + "x" + std::to_string(start.window_rows);
    const int room = (start.window_rows - 2) * start.columns - 2;
    const int length = in(1, std::max(1, std::min(200, room)));
    for (int i = 0; i < length; ++i)
      e_.line += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"[in(0, 51)];
    e_.cursor = e_.line.size();
    steps_ += " " + std::to_string(length) + " typed";
    std::string keys = e_.line;
    for (int i = in(0, 4); i > 0; --i) keys += key();
    r.type(keys);
    if (!entry_stands(r, e_, rewraps_, fault)) return steps_ + ": " + fault;
    int rows = 0, columns = 0, window_rows = start.window_rows;
    const long before = r.program_output();
    for (int i = in(1, 6); i > 0; --i) {
      rows = in(0, 2) == 0 ? in(1, 3) : in(4, 40);
      columns = in(0, 2) == 0 ? in(1, 3) : in(4, 140);
      steps_ += ", " + std::to_string(columns) + "x" + std::to_string(rows);
      r.resize(rows, columns);
      const auto entry_rows = static_cast<int>(testing::rows_of("? " + e_.line, columns).size());
      if (entry_rows > std::max(rows - 1, 1)) e_.history_may_hold_copies = true;
      // rxvt-unicode keeps its bottom rows when it loses rows (measured with
      // printf and its read-back: at 11 rows, the cursor on row 10, one row
      // left shows row 11, the cursor reported on it, row 10 in the history)
      // and brings the history back when it grows.
      if (!rewraps_ && rows < window_rows) {
        e_.history_may_hold_copies = true;
        e_.window_may_show_copies = true;
      }
      window_rows = rows;
      if (in(0, 1) == 0) type_key(r);
    }
    if (in(0, 1) == 0) type_key(r);
    // The emulator has the last size, or the nearest it allows (kitty keeps
    // a window of a few cells at least), and the program has answered.
    r.settle(before, rows, columns);
    const std::string at = steps_ + " (entry of " + std::to_string(e_.line.size()) +
                           ", cursor at " + std::to_string(e_.cursor) + "): ";
    if (!entry_stands(r, e_, rewraps_, fault, 4000)) return at + fault;
    // Back to a window where the prompt that follows Enter fits.
    r.resize_and_settle(24, 80);
    if (!entry_stands(r, e_, rewraps_, fault)) return at + "then 80x24: " + fault;
    return "";
  }

 private:
  int in(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  // A cursor key, its move made on the line as the program holds it and
  // named in the steps. Right is sent only inside the line: at its end it
  // would add a blank.
  std::string key() {
    switch (in(0, 3)) {
      case 0:
        if (e_.cursor > 0) --e_.cursor;
        steps_ += " Left";
        return "\x1b[D";
      case 1:
        if (e_.cursor >= e_.line.size()) return "";
        ++e_.cursor;
        steps_ += " Right";
        return "\x1b[C";
      case 2:
        e_.cursor = 0;
        steps_ += " Home";
        return "\x1b[H";
      default:
        e_.cursor = e_.line.size();
        steps_ += " End";
        return "\x1b[F";
    }
  }
  void type_key(emulator_run& r) {
    const std::string k = key();
    if (!k.empty()) r.type(k);
  }

  std::mt19937 random_;
  bool rewraps_;
  entry_in_progress e_;
  // What was done, for the failure's message: sizes as columns x rows.
  std::string steps_;
};

// `share`: how many `make test` runs, within a minute or so on a loaded
// machine (kitty takes about two seconds a sequence, rxvt-unicode a tenth).
void run_sequences(emulator_kind kind, bool rewraps, unsigned long share) {
  const unsigned long seed = setting("VERBANUM_RESIZE_SEED", 38);
  const unsigned long first = setting("VERBANUM_RESIZE_FIRST", 0);
  const unsigned long count = setting("VERBANUM_RESIZE_EMULATOR_SEQUENCES", share);
  const auto began = std::chrono::steady_clock::now();
  unsigned long bad = 0;
  std::unique_ptr<program_in_emulator> p;
  for (unsigned long index = first; index < first + count; ++index) {
    if (!p) {
      p = std::make_unique<program_in_emulator>(kind);
      if (!p->run->skip_reason().empty()) GTEST_SKIP() << p->run->skip_reason();
      ASSERT_TRUE(p->at_prompt()) << p->run->dump();
    }
    const std::string fault = sequence(seed * 100003UL + index, rewraps).run(*p->run);
    if (fault.empty()) {
      p->run->type("\r");
      if (p->at_prompt()) continue;
    }
    // What a bad sequence left is no start for the next: a new run.
    ++bad;
    ADD_FAILURE() << "seed " << seed << ", sequence " << index << ": "
                  << (fault.empty() ? "no prompt after Enter" : fault);
    p.reset();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::cout << emulator_name(kind) << ": seed " << seed << ", " << count << " sequences, " << bad
            << " bad, " << seconds << " s\n";
}

TEST(resize_sequences, in_kitty) {
  run_sequences(emulator_kind::kitty, true, 6);
}

TEST(resize_sequences, in_rxvt_unicode) {
  run_sequences(emulator_kind::rxvt_unicode, false, 30);
}

}  // namespace
}  // namespace verbanum
