// The edit scenes of an entry over every terminal of the terminfo database
// that gets lines, and over a sample of the ANSI ones: each terminal is a
// model built from its own entry, which does with each byte what such a
// terminal does and notes any byte whose effect the entry leaves open (a BS
// on paper or where the entry has no backspace, a CR alone or a BS after the
// last column with xenl, an Esc). At the end the last copy of the entry on
// the model must read as the line the program took. An ANSI terminal is
// libvterm, with every control checked against the entry's capabilities.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "console/entry/keyboard_entry.h"
#include "console/screen/screen.h"
#include "support/host_double.h"
#include "support/terminal_harness.h"

// Last: the header defines a macro for every capability name.
#include <term.h>

namespace verbanum {
namespace {

using testing::host_double;

struct entry_caps {
  std::string name;
  bool am = false, xenl = false, bw = false, hc = false, gn = false, bs = false;
  std::map<std::string, std::string> strings;
  bool has(const std::string& cap) const { return !strings.at(cap).empty(); }
  // Whether the program draws lines on it: no ANSI cursor addressing.
  bool lines_only() const;
};

const char* const string_caps[] = {"cup",  "cub1", "csr", "ich", "ich1",  "smir", "dch",
                                   "dch1", "el",   "Ss",  "Se",  "civis", "cnorm"};

bool entry_caps::lines_only() const {
  if (hc || gn || !has("cup")) return true;
  const char* move = tiparm(strings.at("cup").c_str(), 0, 0);
  const std::string bytes = move != nullptr ? move : "";
  return !(bytes.starts_with("\x1b[") || bytes.starts_with("\x9b"));
}

// Every entry of the database, read with libtinfo; those it will not load
// (a generic entry is refused) are left out.
const std::vector<entry_caps>& database() {
  static const std::vector<entry_caps> entries = [] {
    std::set<std::string> names;
    for (const char* root : {"/usr/share/terminfo", "/lib/terminfo"}) {
      DIR* top = opendir(root);
      if (top == nullptr) continue;
      while (const dirent* letter = readdir(top)) {
        if (letter->d_name[0] == '.') continue;
        const std::string folder = std::string(root) + "/" + letter->d_name;
        DIR* in = opendir(folder.c_str());
        if (in == nullptr) continue;
        while (const dirent* e = readdir(in)) {
          if (e->d_name[0] != '.') names.insert(e->d_name);
        }
        closedir(in);
      }
      closedir(top);
    }
    std::vector<entry_caps> read;
    const int null = open("/dev/null", O_WRONLY);
    for (const std::string& name : names) {
      int error = 0;
      TERMINAL* before = cur_term;
      if (setupterm(name.c_str(), null, &error) != 0 && !(error == 1 && cur_term != before)) {
        continue;
      }
      entry_caps c;
      c.name = name;
      c.am = tigetflag("am") > 0;
      c.xenl = tigetflag("xenl") > 0;
      c.bw = tigetflag("bw") > 0;
      c.hc = tigetflag("hc") > 0;
      c.gn = tigetflag("gn") > 0;
      c.bs = tigetflag("bs") > 0;
      for (const char* cap : string_caps) {
        const char* v = tigetstr(cap);
        // (char*)-1 names no string capability.
        c.strings[cap] = v != nullptr && reinterpret_cast<std::intptr_t>(v) != -1 ? v : "";
      }
      read.push_back(c);
      del_curterm(cur_term);
      cur_term = nullptr;
    }
    close(null);
    return read;
  }();
  return entries;
}

// What the terminal is told of itself: its entry's capabilities.
host::entry_controls controls_of(const entry_caps& e) {
  host::entry_controls c;
  c.auto_margins = e.am;
  c.pending_wrap = e.xenl;
  c.backspace_wraps = e.bw;
  c.backspaces = !e.hc && (e.bs || e.has("cub1"));
  c.scroll_region = e.has("csr");
  c.insert_characters = e.has("ich") || e.has("ich1") || e.has("smir");
  c.delete_characters = e.has("dch") || e.has("dch1");
  c.erase_line = e.has("el");
  c.cursor_shape = e.has("Ss");
  c.cursor_visibility = e.has("civis") && e.has("cnorm");
  std::string reset = e.strings.at("Se");
  c.shape_reset = reset;
  return c;
}

// A terminal of lines as its entry describes it: paper that never ends, or
// a screen's rows kept as they scroll.
class line_terminal_model {
 public:
  explicit line_terminal_model(const entry_caps& e, int width) : e_(e), width_(width) {}

  void feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (cr_pending_ && b != '\n') fault("CR alone after the last column");
      cr_pending_ = false;
      if (b == '\r') {
        if (pending_) cr_pending_ = true;
        column_ = 1;
      } else if (b == '\n') {
        if (pending_ && !cr_pending_before_lf(bytes, i)) fault("LF after the last column");
        pending_ = false;
        ++row_;
      } else if (b == '\b') {
        backspace();
      } else if (b == '\a') {
      } else if (b < 0x20 || b == 0x7F) {
        fault("control byte " + std::to_string(b));
      } else {
        // UTF-8: one glyph per lead byte.
        std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        glyph(bytes.substr(i, n));
        i += n - 1;
      }
    }
  }

  // The text of the last copy of a prompt `prompt` down to the row that
  // shows `after`: each row `width` cells, the blanks at the end dropped.
  std::string last_copy(const std::string& prompt, const std::string& after) const {
    int start = 0, end = 0;
    for (int r = 1; r <= row_; ++r) {
      if (text(r).starts_with(prompt)) start = r;
      if (text(r) == after) end = r;
    }
    if (start == 0 || end < start) return "(no prompt)";
    std::string all;
    for (int r = start; r < end; ++r) all += text(r, true);
    while (!all.empty() && all.back() == ' ') all.pop_back();
    return all;
  }

  const std::string& faults() const { return faults_; }

 private:
  bool cr_pending_before_lf(const std::string& bytes, std::size_t i) const {
    return i > 0 && bytes[i - 1] == '\r';
  }

  void fault(const std::string& what) {
    if (faults_.empty()) faults_ = what;
  }

  std::string& cell(int r, int c) {
    std::vector<std::string>& row = rows_[r];
    row.resize(static_cast<std::size_t>(width_), " ");
    return row[static_cast<std::size_t>(c - 1)];
  }

  std::string text(int r, bool whole = false) const {
    const auto found = rows_.find(r);
    std::string t;
    for (int c = 1; c <= width_; ++c) {
      t += found == rows_.end() || found->second.size() < static_cast<std::size_t>(c)
               ? std::string(" ")
               : found->second[static_cast<std::size_t>(c - 1)];
    }
    if (!whole) {
      while (!t.empty() && t.back() == ' ') t.pop_back();
    }
    return t;
  }

  void glyph(const std::string& g) {
    if (pending_) {
      pending_ = false;
      ++row_;
      column_ = 1;
    }
    std::string& c = cell(row_, column_);
    // Paper keeps every stroke: a glyph over another is both.
    if (e_.hc && c != " " && c != g) fault("a glyph struck over another on paper");
    c = g;
    if (column_ < width_) {
      ++column_;
    } else if (e_.am && e_.xenl) {
      pending_ = true;
    } else if (e_.am) {
      ++row_;
      column_ = 1;
    }
  }

  void backspace() {
    if (e_.hc || !(e_.bs || e_.has("cub1"))) return fault("BS where the terminal has none");
    if (pending_) return fault("BS after the last column");
    if (column_ > 1) {
      --column_;
    } else if (e_.bw && row_ > 1) {
      --row_;
      column_ = width_;
    }
  }

  const entry_caps& e_;
  int width_;
  std::map<int, std::vector<std::string>> rows_;
  int row_ = 1, column_ = 1;
  bool pending_ = false;     // xenl: past the last column
  bool cr_pending_ = false;  // a CR there, to be followed by LF
  std::string faults_;
};

// An ANSI terminal: libvterm, each control checked against the entry.
std::string lacking_control(const entry_caps& e, const std::string& bytes) {
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
    std::size_t j = i + 2;
    while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x40) ++j;
    if (j >= bytes.size()) break;
    const std::string body = bytes.substr(i + 2, j - i - 2);
    const char final = bytes[j];
    if (final == '@' && !(e.has("ich") || e.has("ich1") || e.has("smir"))) return "ICH";
    if (final == 'P' && !(e.has("dch") || e.has("dch1"))) return "DCH";
    if (final == 'r' && !e.has("csr")) return "DECSTBM";
    if (final == 'K' && !e.has("el")) return "EL";
    if (final == 'q' && body.ends_with(" ") && !e.has("Ss") &&
        e.strings.at("Se") != bytes.substr(i, j - i + 1)) {
      return "DECSCUSR";
    }
    if ((final == 'h' || final == 'l') && body == "?25" && !(e.has("civis") && e.has("cnorm"))) {
      return "DECTCEM";
    }
  }
  return {};
}

const std::string letters = [] {
  std::string s;
  for (int i = 0; i < 100; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}();

struct scene {
  const char* name;
  std::vector<std::string> keys;  // one key each, as an operator types them
  std::string line;               // what the entry takes
};

const std::string home = "\x0b", insert_key = "\x12", left = "\x1b[D", del = "\x1b[3~";

std::vector<std::string> keys_of(const std::string& typed) {
  std::vector<std::string> keys;
  for (char c : typed) keys.emplace_back(1, c);
  return keys;
}

std::vector<scene> scenes() {
  std::vector<std::string> at_start = keys_of(letters);
  at_start.insert(at_start.end(), {home, "X", "\r"});
  std::vector<std::string> across = keys_of(letters);
  across.insert(across.end(), 25, left);
  across.insert(across.end(), {insert_key, "Y", "\r"});
  std::vector<std::string> short_edit = keys_of("ABCD");
  short_edit.insert(short_edit.end(), {home, insert_key, "X", home, del, "\r"});
  return {
      {"a_long_entry_edited_at_its_start", at_start, "X" + letters.substr(1)},
      {"an_insert_left_across_the_row_boundary", across,
       letters.substr(0, 75) + "Y" + letters.substr(75)},
      {"backspace_at_the_end", {"7", "8", "9", "\x7f", "\r"}, "78"},
      {"insert_and_delete_at_the_start", short_edit, "ABCD"},
  };
}

struct scene_result {
  std::string bytes;
  std::string words;
};

// The scene's keys at a prompt "? " on an 80-column terminal of `e`'s kind,
// then END on the next line.
scene_result run_scene(const entry_caps& e, const scene& s, bool lines_only) {
  host_double host;
  host.display.addressing = !lines_only;
  host.display.entry_controls = controls_of(e);
  host.display.start_cursor =
      lines_only ? host::cursor_report{false, 0, 0} : host::cursor_report{true, 24, 1};
  host.install();
  for (const std::string& k : s.keys) host.keyboard.type_keys({k});
  text words;
  float number = 0;
  keyboard_entry({"", true, {{field_kind::words, &number, &words}}});
  screen().put_text("END");
  screen().end_line();
  restore_screen();
  return {host.display.terminal_bytes, std::string(words.view())};
}

struct tally {
  int passed = 0, tried = 0;
  std::vector<std::string> failed;
};

void report(const char* kind, const std::map<std::string, tally>& tallies) {
  for (const auto& [name, t] : tallies) {
    std::string sample;
    for (std::size_t i = 0; i < t.failed.size() && i < 6; ++i) sample += " " + t.failed[i];
    std::printf("%s %s: %d of %d entries pass%s\n", kind, name.c_str(), t.passed, t.tried,
                sample.c_str());
  }
}

TEST(terminal_entries, every_line_terminal_shows_the_line_each_scene_leaves) {
  std::map<std::string, tally> tallies;
  for (const entry_caps& e : database()) {
    if (!e.lines_only()) continue;
    for (const scene& s : scenes()) {
      const scene_result r = run_scene(e, s, true);
      line_terminal_model model(e, 80);
      model.feed(r.bytes);
      tally& t = tallies[s.name];
      ++t.tried;
      const std::string copy = model.last_copy("? ", "END");
      const bool ok = model.faults().empty() && copy == "? " + s.line && r.words == s.line;
      if (ok) {
        ++t.passed;
      } else {
        t.failed.push_back(e.name + "(" + (model.faults().empty() ? copy : model.faults()) + ")");
      }
    }
  }
  report("lines", tallies);
  ASSERT_FALSE(tallies.empty()) << "no terminal of lines in the database";
  for (const auto& [name, t] : tallies) {
    EXPECT_EQ(t.passed, t.tried) << name << ": " << (t.failed.empty() ? "" : t.failed.front());
  }
}

// Every eighth ANSI entry, and those most met.
TEST(terminal_entries, ansi_terminals_get_only_their_controls_and_show_the_line) {
  const std::set<std::string> named = {"vt100",          "ansi",  "xterm",
                                       "xterm-256color", "linux", "screen",
                                       "tmux-256color",  "vt220", "rxvt"};
  std::map<std::string, tally> tallies;
  int index = 0;
  for (const entry_caps& e : database()) {
    if (e.lines_only()) continue;
    if (index++ % 8 != 0 && named.count(e.name) == 0) continue;
    for (const scene& s : scenes()) {
      const scene_result r = run_scene(e, s, false);
      testing::terminal_emulator vterm(25, 80);
      vterm.feed(r.bytes);
      const std::string lacking = lacking_control(e, r.bytes);
      std::string copy;
      for (int row = 1; row <= 25; ++row) {
        const std::string t = vterm.row_text(row);
        if (t.starts_with("? ")) {
          copy = t;
        } else if (!copy.empty() && t != "END" && copy.size() % 80 == 0) {
          // A row the entry filled goes on in the next.
          copy += t;
        }
      }
      tally& t = tallies[s.name];
      ++t.tried;
      if (lacking.empty() && copy == "? " + s.line && r.words == s.line) {
        ++t.passed;
      } else {
        t.failed.push_back(e.name + "(" + (lacking.empty() ? copy : lacking) + ")");
      }
    }
  }
  report("ansi", tallies);
  for (const auto& [name, t] : tallies) {
    EXPECT_EQ(t.passed, t.tried) << name << ": " << (t.failed.empty() ? "" : t.failed.front());
  }
}

}  // namespace
}  // namespace verbanum
