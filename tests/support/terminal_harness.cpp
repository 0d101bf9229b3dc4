/*
 * Runs a program on a pseudo-terminal and keeps a libvterm screen of what it draws. start forks
 * the program onto the slave side; pump and read_all_written read the master side and hand the
 * bytes to take, which records them and feeds the emulator. libvterm calls back for mode changes,
 * bells, rows entering or leaving the history, and answers, which go back to the program as input.
 * The screen moves on only while the harness reads, so tests go through wait_until, which
 * alternates between checking a condition and reading. The harness keeps the slave open itself, so
 * that output and settings can still be read after the program has ended. Whether the program is
 * blocked waiting for input is read from /proc.
 */
#include "support/terminal_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/host_double.h"

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace verbanum::testing {

namespace {

// Encodes one code point in one to four bytes: U+00E9 becomes C3 A9, U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Maps a colour to one number: -1 for the default, the palette index, or the RGB value with bit 24
// set. That bit keeps the kinds apart: RGB 0,0,5 gives 0x1000005, palette entry 5 gives 5. The
// default is tested first because libvterm marks it with a flag on top of an ordinary colour.
int colour_code(const VTermColor& c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return 0x1000000 | (c.rgb.red << 16) | (c.rgb.green << 8) | c.rgb.blue;
}

// Goes on after a short write and after an interrupted one. Any other error, or a write that takes
// nothing, ends it silently and the remaining bytes are dropped.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The steady clock does not jump when the system time is set, so deadlines built from it hold.
// Only differences between two values mean anything.
long now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Functions with the plain signatures libvterm calls. `user` is the terminal_emulator pointer
// registered in its constructor, and the casts rely on it being exactly that type.
struct emulator_callbacks {
  static int settermprop(VTermProp prop, VTermValue* val, void* user) {
    auto& h = *static_cast<terminal_emulator*>(user);
    // Counted before the switch, so properties that are not stored below count as changes too.
    ++h.modes_.property_changes;
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        h.modes_.cursor_visible = val->boolean != 0;
        break;
      case VTERM_PROP_CURSORBLINK:
        h.modes_.cursor_blink = val->boolean != 0;
        break;
      case VTERM_PROP_ALTSCREEN:
        h.modes_.alternate_screen = val->boolean != 0;
        break;
      case VTERM_PROP_TITLE:
        h.modes_.title = val->string != nullptr ? val->string : "";
        break;
      case VTERM_PROP_ICONNAME:
        h.modes_.icon_name = val->string != nullptr ? val->string : "";
        break;
      case VTERM_PROP_REVERSE:
        h.modes_.reverse_video = val->boolean != 0;
        break;
      case VTERM_PROP_CURSORSHAPE:
        h.modes_.cursor_shape = val->number;
        break;
      case VTERM_PROP_MOUSE:
        h.modes_.mouse = val->number;
        break;
      default:
        break;
    }
    return 1;
  }
  static int bell(void* user) {
    ++static_cast<terminal_emulator*>(user)->bells_;
    return 1;
  }
  static int pushline(int cols, const VTermScreenCell* cells, void* user) {
    std::string row;
    for (int i = 0; i < cols; ++i) {
      // A cell never written holds no character; it becomes a space so that later characters keep
      // their column.
      if (cells[i].chars[0] == 0) {
        row += ' ';
        continue;
      }
      for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cells[i].chars[k] != 0; ++k) {
        append_utf8(row, cells[i].chars[k]);
      }
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    auto& e = *static_cast<terminal_emulator*>(user);
    // The text and the raw cells are pushed together, and popline removes them together, so the
    // two lists stay in step. The text is for tests to compare; the cells let a row return with
    // its colours.
    e.scrollback_.push_back(row);
    e.scrollback_cells_.emplace_back(reinterpret_cast<const char*>(cells),
                                     static_cast<std::size_t>(cols) * sizeof(VTermScreenCell));
    // The rows leave from the top; the scroll or resize moves the rest after.
    const auto at = static_cast<std::size_t>(e.pushed_++);
    // The counter tells which window row this was: when two rows leave in one scroll, the first
    // takes cut_cells_[0] and the second cut_cells_[1]. moverect sets it back to 0.
    if (e.keeps_cut_cells_ && at < e.cut_cells_.size()) {
      e.scrollback_cells_.back() += e.cut_cells_[at];
    }
    return 1;
  }
  // Whole rows moved by a scroll take their cut cells along.
  static int moverect(VTermRect dest, VTermRect src, void* user) {
    auto& e = *static_cast<terminal_emulator*>(user);
    // Reset ahead of the early return, so that moves which carry no cut cells end the count as
    // well.
    e.pushed_ = 0;
    // Only rows moved over the full width carry their cut cells. Returning 0 here and below leaves
    // the move to libvterm; this callback just watches.
    if (!e.keeps_cut_cells_ || src.start_col != 0 || src.end_col < e.columns_) return 0;
    std::vector<std::string>& cut = e.cut_cells_;
    cut.resize(std::max({cut.size(), static_cast<std::size_t>(src.end_row),
                         static_cast<std::size_t>(dest.end_row)}));
    // Source and destination overlap, so the rows are copied out and cleared first. When 24 rows
    // scroll up by one, rows 1 to 23 go to 0 to 22 and row 23 is left with no cut cells.
    std::vector<std::string> moved(cut.begin() + src.start_row, cut.begin() + src.end_row);
    std::fill(cut.begin() + src.start_row, cut.begin() + src.end_row, std::string());
    std::copy(moved.begin(), moved.end(), cut.begin() + dest.start_row);
    // A row taken back from the history comes in at the top.
    if (dest.start_row > src.start_row && !e.popped_cut_cells_.empty()) {
      // A downward move frees the row it started from, which is where popline's row is shown.
      cut[static_cast<std::size_t>(src.start_row)] = std::move(e.popped_cut_cells_);
      e.popped_cut_cells_.clear();
    }
    return 0;
  }
  // A window that grows takes the newest rows of the history back, cut or
  // padded to its width.
  static int popline(int cols, VTermScreenCell* cells, void* user) {
    auto& e = *static_cast<terminal_emulator*>(user);
    // 0 tells libvterm that there is no row to take back.
    if (e.scrollback_.empty()) return 0;
    const std::string& kept = e.scrollback_cells_.back();
    // The width comes from the stored bytes, since rows may have been kept at different widths,
    // some with cut cells appended.
    const int kept_cols = static_cast<int>(kept.size() / sizeof(VTermScreenCell));
    // What the width cannot show is kept with the row.
    const std::size_t shown = static_cast<std::size_t>(cols) * sizeof(VTermScreenCell);
    // A row of 80 cells coming back into 60 columns shows the first 60; the other 20 wait in
    // popped_cut_cells_ until moverect gives them to the row.
    if (e.keeps_cut_cells_ && kept.size() > shown) e.popped_cut_cells_ = kept.substr(shown);
    VTermColor fg{}, bg{};
    vterm_state_get_default_colors(vterm_obtain_state(e.vt_), &fg, &bg);
    for (int i = 0; i < cols; ++i) {
      if (i < kept_cols) {
        std::memcpy(&cells[i], kept.data() + static_cast<std::size_t>(i) * sizeof(VTermScreenCell),
                    sizeof(VTermScreenCell));
      } else {
        // Columns beyond the kept row become blanks of width 1 in the default colours.
        cells[i] = VTermScreenCell{};
        cells[i].width = 1;
        cells[i].fg = fg;
        cells[i].bg = bg;
      }
    }
    // `kept` refers to the last element, so both lists are shortened only after the copying is
    // done.
    e.scrollback_.pop_back();
    e.scrollback_cells_.pop_back();
    return 1;
  }
  // Receives what the terminal itself sends, such as a cursor position report. Without a handler
  // it is dropped.
  static void output(const char* bytes, size_t len, void* user) {
    auto& e = *static_cast<terminal_emulator*>(user);
    if (e.answer_) e.answer_(std::string_view(bytes, len));
  }
};

namespace {
// The entries are positional and must keep the order of libvterm's struct; a null entry leaves
// that event unwatched.
const VTermScreenCallbacks screen_callbacks = {
    nullptr,                          // damage
    emulator_callbacks::moverect,     // moverect
    nullptr,                          // movecursor
    emulator_callbacks::settermprop,  // settermprop
    emulator_callbacks::bell,         // bell
    nullptr,                          // resize
    emulator_callbacks::pushline,     // sb_pushline
    emulator_callbacks::popline,      // sb_popline
};
}  // namespace

terminal_emulator::terminal_emulator(int rows, int columns) : rows_(rows), columns_(columns) {
  vt_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  // Without this libvterm has no second buffer, and a program's switch to the alternate screen
  // would have no effect.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_set_callbacks(screen_, &screen_callbacks, this);
  vterm_screen_reset(screen_, 1);
  vterm_output_set_callback(vt_, emulator_callbacks::output, this);
  // The reset above reports its initial properties through the callbacks; they are wiped so that
  // counting starts from the bytes fed later.
  modes_ = terminal_modes{};
  modes_.property_changes = 0;
}

terminal_emulator::~terminal_emulator() {
  vterm_free(vt_);
}

// The wrap-keeping path splits the bytes into tokens itself; otherwise libvterm takes them as they
// come and remembers unfinished sequences on its own.
void terminal_emulator::feed(std::string_view bytes) {
  if (keeps_wrap_without_autowrap_) {
    feed_keeping_wrap(bytes);
    return;
  }
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

namespace {

// The length of the character or sequence at the start of `bytes`, 0 when it
// is not finished there.
std::size_t token_length(std::string_view bytes) {
  // `bytes` must not be empty.
  const auto b = static_cast<unsigned char>(bytes[0]);
  if (b != 0x1b) {
    // ASCII, control bytes and a stray continuation byte stand alone. A lead byte sets the length:
    // E2 needs three bytes, so with only two present the result is 0 and the caller waits for
    // more.
    if (b < 0xC0) return 1;
    const std::size_t n = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    return bytes.size() >= n ? n : 0;
  }
  if (bytes.size() < 2) return 0;
  const char kind = bytes[1];
  if (kind == '[') {
    for (std::size_t at = 2; at < bytes.size(); ++at) {
      // The first byte from 0x40 to 0x7e ends a CSI sequence: ESC [ 1 2 ; 5 H has length 7.
      const auto c = static_cast<unsigned char>(bytes[at]);
      if (c >= 0x40 && c <= 0x7e) return at + 1;
    }
    return 0;
  }
  if (kind == ']' || kind == 'P' || kind == '_' || kind == '^') {
    // A string, ended by BEL or ST.
    for (std::size_t at = 2; at < bytes.size(); ++at) {
      if (bytes[at] == '\a') return at + 1;
      // An ESC as the last byte may be the first half of ST, so the string counts as unfinished
      // until the next byte is there.
      if (bytes[at] == '\x1b' && at + 1 < bytes.size() && bytes[at + 1] == '\\') return at + 2;
    }
    return 0;
  }
  for (std::size_t at = 1; at < bytes.size(); ++at) {
    const auto c = static_cast<unsigned char>(bytes[at]);
    // Bytes below 0x30 are intermediates and are passed over, so ESC ( B has length 3 and ESC 7
    // has length 2.
    if (c >= 0x30) return at + 1;
  }
  return 0;
}

// Whether a sequence or control moves the cursor, which ends xterm's pending wrap.
bool moves_cursor(std::string_view token) {
  const auto b = static_cast<unsigned char>(token[0]);
  if (b != 0x1b) return b != 0x07 && b != 0;
  if (token.size() < 2) return false;
  if (token[1] != '[') return std::string_view("DEM78c").find(token[1]) != std::string_view::npos;
  const char final = token.back();
  // A finished CSI token has at least three bytes, so token[2] exists. Private sequences such as
  // ESC [ ? 7 h do not count as moves, which lets a pending wrap outlast the switching of
  // autowrap.
  return token[2] != '?' &&
         std::string_view("ABCDEFGHfdea`r").find(final) != std::string_view::npos;
}

}  // namespace

// Remembers a character written in the last column while autowrap was off, and wraps for it if
// autowrap is on again when the next character comes. At 80 columns, a character in column 80,
// then ESC [ ? 7 h, then "x" puts the "x" in column 1 of the next row.
void terminal_emulator::feed_keeping_wrap(std::string_view bytes) {
  // A token split between two calls is joined here: ESC [ ? 7 left over from one call and "h" from
  // the next are handled as one.
  std::string all = std::move(unfinished_);
  unfinished_.clear();
  all.append(bytes);
  std::string_view rest = all;
  while (!rest.empty()) {
    const std::size_t n = token_length(rest);
    if (n == 0) {
      unfinished_ = std::string(rest);
      return;
    }
    const std::string_view token = rest.substr(0, n);
    rest.remove_prefix(n);
    const auto b = static_cast<unsigned char>(token[0]);
    if (b >= 0x20 && b != 0x7f) {
      if (wrap_kept_ && autowrap_) vterm_input_write(vt_, "\r\n", 2);
      wrap_kept_ = false;
      // Asked before the write: the character lands in the last column only if the cursor already
      // stands there.
      const bool at_last_column = cursor().column == columns_;
      vterm_input_write(vt_, token.data(), token.size());
      wrap_kept_ = !autowrap_ && at_last_column;
      continue;
    }
    if (token == "\x1b[?7h") autowrap_ = true;
    if (token == "\x1b[?7l") autowrap_ = false;
    // Comes after the autowrap switches, so a cursor move cancels the wrap whatever the current
    // mode is.
    if (moves_cursor(token)) wrap_kept_ = false;
    vterm_input_write(vt_, token.data(), token.size());
  }
}

void terminal_emulator::resize_emulator(int rows, int columns) {
  const int old_columns = columns_;
  if (keeps_cut_cells_) {
    // Uses the old row count, since rows_ changes only further down.
    cut_cells_.resize(static_cast<std::size_t>(rows_));
    for (int row = 0; row < rows_ && columns < old_columns; ++row) {
      std::string cut;
      for (int column = columns; column < old_columns; ++column) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, {row, column}, &cell);
        cut.append(reinterpret_cast<const char*>(&cell), sizeof cell);
      }
      // Newly cut cells lie left of those cut earlier, so they go in front. From 80 to 60 to 50
      // columns, a row first keeps columns 60 to 79 (from 0), then 50 to 59 ahead of them.
      cut_cells_[static_cast<std::size_t>(row)].insert(0, cut);
    }
  }
  // Set before vterm_set_size, because the callbacks it may run compare moves with columns_.
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vt_, rows, columns);
  if (!keeps_cut_cells_) return;
  cut_cells_.resize(static_cast<std::size_t>(rows_));
  if (columns <= old_columns) return;
  // The kept cells show again: written where they were, the cursor and the
  // pen saved and restored around them.
  std::string restore = "\0337";
  for (int row = 0; row < rows_; ++row) {
    std::string& cut = cut_cells_[static_cast<std::size_t>(row)];
    // Only as many cells return as the window has gained: with 30 kept and a change from 50 to 60
    // columns, 10 are shown and 20 stay kept.
    const std::size_t room =
        static_cast<std::size_t>(columns - old_columns) * sizeof(VTermScreenCell);
    const std::string shown = cut.substr(0, std::min(room, cut.size()));
    cut.erase(0, shown.size());
    std::string text;
    std::size_t written = 0;
    for (std::size_t at = 0; at < shown.size(); at += sizeof(VTermScreenCell)) {
      VTermScreenCell cell;
      std::memcpy(&cell, shown.data() + at, sizeof cell);
      if (cell.chars[0] == 0) {
        text += ' ';
        continue;
      }
      for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; ++k) {
        append_utf8(text, cell.chars[k]);
      }
      // Marks the end of the last cell that holds a character, so trailing blanks are not written
      // and a wholly blank piece is skipped.
      written = text.size();
    }
    if (written == 0) continue;
    // Cursor addressing counts from 1, so the first regained column is old_columns + 1.
    restore += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(old_columns + 1) + "H";
    restore += text.substr(0, written);
  }
  feed(restore + "\0338");
}

terminal_harness::terminal_harness(terminal_options options)
    : terminal_emulator(options.rows, options.columns), options_(std::move(options)) {
  // The terminal's answers (the cursor position report) go back as input.
  on_answer([this](std::string_view bytes) {
    // Before the program is started there is nobody to answer; requests in the preset bytes must
    // not turn up later as its input.
    if (child_ > 0 && options_.answer_cursor_request) write_all(master_, bytes);
  });
  if (options_.keeps_cut_cells) keep_cut_cells();
  if (options_.keeps_wrap_without_autowrap) keep_wrap_without_autowrap();
  // Fed after the two switches above, so the preset bytes are already handled under them.
  if (!options_.preset.empty()) feed(options_.preset);
  // The terminal exists before the program, so its settings can be taken first.
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(options_.rows);
  ws.ws_col = static_cast<unsigned short>(options_.columns);
  if (openpty(&master_, &slave_, nullptr, nullptr, &ws) == 0) {
    // Other processes the harness starts, such as the shell for stty, do not inherit these
    // handles. The program under test gets copies through dup2, which do not carry the flag.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
  } else {
    // start tests for this value and refuses to run without a pseudo-terminal.
    master_ = slave_ = -1;
  }
}

terminal_harness::~terminal_harness() {
  // A run still going is ended as SIGTERM ends it, the program's own end
  // (where the coverage build writes its counters); one that does not end
  // soon is killed.
  if (child_ > 0 && running()) {
    kill(child_, SIGTERM);
    // Waiting also reads the output, so a program with much left to write is not held up by a full
    // terminal buffer.
    if (!wait_for_exit(2000)) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  if (!error_path_.empty()) unlink(error_path_.c_str());
}

// Starts the program once; false when there is no pseudo-terminal, a child was started before, or
// the error file or the fork fails. A program that cannot be executed still gives true and shows
// up as exit code 127.
bool terminal_harness::start() {
  char cursor[32];
  std::snprintf(cursor, sizeof cursor, "\x1b[%d;%dH", options_.start_row, options_.start_column);
  feed(cursor);
  // Forgotten after the cursor is placed, so the count covers what the program changes.
  forget_property_changes();

  if (master_ < 0 || child_ > 0) return false;

  char error_template[] = "/tmp/verbanum-stderr-XXXXXX";
  const int error_fd = mkstemp(error_template);
  if (error_fd < 0) return false;
  error_path_ = error_template;

  // A map lets the settings below replace inherited variables instead of adding a second entry
  // with the same name.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  env["TERM"] = "xterm-256color";
  env["LANG"] = "C.UTF-8";
  env["LC_ALL"] = "C.UTF-8";
  // A size inherited from the test's own terminal could override the size of this one in programs
  // that heed these variables.
  env.erase("COLUMNS");
  env.erase("LINES");
  for (const auto& [name, value] : options_.environment) {
    // An empty value removes the variable, so options cannot pass on one that is set but empty.
    if (value.empty()) {
      env.erase(name);
    } else {
      env[name] = value;
    }
  }
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : env)
    env_strings.push_back(std::string(name).append("=").append(value));
  std::vector<char*> envp;
  // The pointers go into the strings themselves, so they are taken once the list is complete; a
  // growing vector could move them.
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{options_.binary};
  args.insert(args.end(), options_.arguments.begin(), options_.arguments.end());
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  child_ = fork();
  if (child_ < 0) return false;
  if (child_ == 0) {
    // A new session has no controlling terminal, which the next call needs to make the slave the
    // child's own. Keys such as Ctrl-C and size changes then raise signals in the child.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    int in = slave_;
    int out = slave_;
    // The redirection files are opened before chdir, so relative names refer to the test's folder.
    if (!options_.stdin_file.empty()) in = open(options_.stdin_file.c_str(), O_RDONLY);
    if (!options_.stdout_file.empty()) {
      out = open(options_.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (in < 0 || out < 0) _exit(126);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    // Errors go to a file of their own, so that they do not mix with the screen being tested.
    dup2(error_fd, STDERR_FILENO);
    for (int fd : {in, out, error_fd, slave_, master_}) {
      // Handles 0 to 2 are the ones just set up and must stay open. The list may name the slave
      // several times; closing it again merely fails.
      if (fd > STDERR_FILENO) close(fd);
    }
    // The default dispositions, whatever the test runner set.
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    if (!options_.directory.empty() && chdir(options_.directory.c_str()) != 0) _exit(126);
    // No search along PATH takes place, and a relative binary is looked up from the new folder.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(error_fd);
  return true;
}

void terminal_harness::type(std::string_view keys) {
  // Written to the master side, the bytes pass through the terminal's input settings like real
  // keys.
  write_all(master_, keys);
}

void terminal_harness::signal(int number) {
  // running collects an ended child first, so a signal is not sent to a process number that may
  // have been reused.
  if (child_ > 0 && running()) kill(child_, number);
}

// Reads until a pass adds nothing, so that output drawn for the old size is also laid out at the
// old size.
void terminal_harness::resize(int rows, int columns) {
  std::size_t before;
  do {
    before = output_.size();
    pump(0);
  } while (output_.size() != before);
  // The screen changes before the program is told, so its redraw meets the new size.
  resize_emulator(rows, columns);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(columns);
  // Setting a different size makes the kernel send SIGWINCH to the terminal's foreground
  // processes.
  ioctl(master_, TIOCSWINSZ, &ws);
}

namespace {
// Written by the harness itself behind the program's bytes: an APC string of
// printable characters, which no output setting changes.
constexpr std::string_view end_of_written = "\x1b_verbanum harness: all read\x1b\\";
}  // namespace

// Keeps the raw bytes as well as the picture they make, so both can be examined.
void terminal_harness::take(std::string_view bytes) {
  output_.append(bytes);
  feed(bytes);
}

// Does at most one read, of up to 4096 bytes; a timeout or an error leaves everything as it was.
void terminal_harness::pump(int timeout_ms) {
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0 || !(p.revents & POLLIN)) return;
  char buffer[4096];
  const ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) return;
  std::string bytes(buffer, static_cast<std::size_t>(n));
  // A mark whose wait ran out, arriving late.
  for (auto at = bytes.find(end_of_written); late_marks_ > 0 && at != std::string::npos;
       at = bytes.find(end_of_written)) {
    bytes.erase(at, end_of_written.size());
    --late_marks_;
  }
  take(bytes);
}

// Bytes the program wrote may still be on their way through the
// pseudo-terminal when it blocks or ends: a mark written to the terminal
// behind them arrives after them, and the reading stops there.
bool terminal_harness::read_all_written(int timeout_ms) {
  if (slave_ < 0 || master_ < 0) return false;
  // A handle of its own that never blocks: a terminal whose buffer the
  // program filled takes the mark only as the reading below makes room.
  char name[64];
  if (ptsname_r(master_, name, sizeof name) != 0) return false;
  // Opened anew instead of setting the flag on `slave_`, whose open file the program shares: its
  // own reads and writes would stop blocking too.
  const int mark = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (mark < 0) return false;
  const long deadline = now_ms() + timeout_ms;
  std::size_t sent = 0;
  std::string held;
  for (;;) {
    if (sent < end_of_written.size()) {
      // A full terminal makes this fail; it is tried again after the next read has made room, and
      // a partly written mark continues where it stopped.
      const ssize_t n = write(mark, end_of_written.data() + sent, end_of_written.size() - sent);
      if (n > 0) sent += static_cast<std::size_t>(n);
    }
    // `held` joins successive reads, so a mark split between two of them is found as well.
    const auto at = held.find(end_of_written);
    if (at != std::string::npos) {
      take(std::string_view(held).substr(0, at));
      // The program may have written more behind the mark; that belongs on the screen, the mark
      // itself does not.
      take(std::string_view(held).substr(at + end_of_written.size()));
      close(mark);
      return true;
    }
    // What cannot be the start of the mark goes to the terminal at once.
    if (held.size() >= end_of_written.size()) {
      // Holds back one byte less than the mark's length, the longest unfinished start it can have.
      // If `held` is 3 bytes longer than the mark, 4 bytes go out.
      const std::size_t sure = held.size() - end_of_written.size() + 1;
      take(std::string_view(held).substr(0, sure));
      held.erase(0, sure);
    }
    const long left = deadline - now_ms();
    pollfd p{master_, POLLIN, 0};
    char buffer[4096];
    ssize_t n = 0;
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0 ||
        (n = read(master_, buffer, sizeof buffer)) <= 0) {
      take(held);
      // Some of the mark is on its way already, so pump is told to look for it.
      if (sent > 0) ++late_marks_;
      close(mark);
      return false;
    }
    held.append(buffer, static_cast<std::size_t>(n));
  }
}

void terminal_harness::reap() {
  // A child can be collected only once, so a known end is kept and not asked for again.
  if (child_ <= 0 || status_.exited || status_.signal != 0) return;
  int raw = 0;
  if (waitpid(child_, &raw, WNOHANG) != child_) return;
  if (WIFEXITED(raw)) {
    status_.exited = true;
    status_.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    status_.signal = WTERMSIG(raw);
  }
}

bool terminal_harness::running() {
  reap();
  return child_ > 0 && !status_.exited && status_.signal == 0;
}

// The condition is evaluated at least once, even with a timeout of 0, and may be evaluated many
// times, so it must bear repetition.
bool terminal_harness::wait_until(const std::function<bool()>& condition, int timeout_ms) {
  const long deadline = now_ms() + timeout_ms;
  for (;;) {
    if (condition()) {
      // A program blocked in poll writes nothing more until it wakes, nor
      // one that has ended: the state holds only if it still holds once all
      // it wrote has been read.
      if (running() && !waiting_for_input()) return true;
      // Allows at least a second for the reading even when the deadline is near. If the condition
      // no longer holds afterwards, the loop goes on.
      read_all_written(static_cast<int>(std::max(deadline - now_ms(), 1000L)));
      if (condition()) return true;
    }
    if (!running()) {
      // Ended: what it wrote is still in the terminal, the slave being held open.
      read_all_written(static_cast<int>(std::max(deadline - now_ms(), 1000L)));
      return condition();
    }
    const long left = deadline - now_ms();
    if (left <= 0) return false;
    // Short slices so that the end of the program is noticed too.
    pump(static_cast<int>(left < 20 ? left : 20));
  }
}

// The text must stand within one row; text broken over two rows is not found.
bool terminal_harness::wait_for_text(std::string_view text, int timeout_ms) {
  return wait_until(
      [&] {
        for (const std::string& row : rows()) {
          if (row.find(text) != std::string::npos) return true;
        }
        return false;
      },
      timeout_ms);
}

bool terminal_harness::wait_for_row(int row, std::string_view text, int timeout_ms) {
  // Compares the whole row without its trailing blanks, so a `text` that ends in a space never
  // matches.
  return wait_until([&] { return row_text(row) == text; }, timeout_ms);
}

bool terminal_harness::wait_for_exit(int timeout_ms) {
  // The comma expression takes in output still readable after the end, without changing the
  // result.
  return wait_until([&] { return !running(); }, timeout_ms) && (pump(0), true);
}

std::string terminal_emulator::cell_text(int row, int column) const {
  VTermScreenCell cell{};
  // Rows and columns count from 1 here and from 0 in libvterm.
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  std::string out;
  if (cell.chars[0] == 0) return " ";
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    append_utf8(out, cell.chars[i]);
  }
  return out;
}

std::string terminal_emulator::row_text(int row) const {
  std::string out;
  for (int column = 1; column <= columns_; ++column) out += cell_text(row, column);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::vector<std::string> terminal_emulator::rows() const {
  std::vector<std::string> all;
  for (int row = 1; row <= rows_; ++row) all.push_back(row_text(row));
  return all;
}

int terminal_emulator::row_showing(std::string_view text) const {
  for (int row = 1; row <= rows_; ++row) {
    if (row_text(row) == text) return row;
  }
  // Rows count from 1, so 0 can stand for "no such row".
  return 0;
}

cell_colours terminal_emulator::colours(int row, int column) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  return {colour_code(cell.fg, true), colour_code(cell.bg, false)};
}

cursor_position terminal_emulator::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.row + 1, pos.col + 1};
}

std::string terminal_emulator::dump() const {
  std::ostringstream out;
  const std::vector<std::string> all = rows();
  for (std::size_t i = 0; i < all.size(); ++i) {
    char number[24];
    std::snprintf(number, sizeof number, "%2zu|", i + 1);
    out << number << all[i] << "\n";
  }
  const cursor_position at = cursor();
  out << "cursor " << at.row << ";" << at.column << "\n";
  return out.str();
}

// Joins the properties collected by the callbacks with the pen, for which libvterm is asked at
// this moment.
terminal_modes terminal_emulator::modes() const {
  terminal_modes now = modes_;
  VTermState* state = vterm_obtain_state(vt_);
  VTermValue fg{}, bg{}, bold{}, underline{}, reverse{}, blink{}, italic{};
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &fg);
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &bg);
  vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &bold);
  vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &underline);
  vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &reverse);
  vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &blink);
  vterm_state_get_penattr(state, VTERM_ATTR_ITALIC, &italic);
  now.pen_default = colour_code(fg.color, true) == -1 && colour_code(bg.color, false) == -1 &&
                    !bold.boolean && !underline.number && !reverse.boolean && !blink.boolean &&
                    !italic.boolean;
  return now;
}

// Finds the modes by drawing on the screen and looking at the effect, so it overwrites what the
// screen showed; look at the rows first.
probed_modes terminal_emulator::probe_modes() {
  probed_modes found{};
  const int rows = rows_;
  const int columns = columns_;
  char buffer[64];
  // Autowrap: two characters from the last column of row 1.
  std::snprintf(buffer, sizeof buffer, "\x1b[2;1H \x1b[1;%dHab", columns);
  feed(buffer);
  found.autowrap = cell_text(2, 1) == "b";
  // Scrolling region: a line feed on the last row scrolls the whole screen.
  std::snprintf(buffer, sizeof buffer, "\x1b[1;1HTOP\x1b[2;1HNEXT\x1b[%d;1H\n", rows);
  feed(buffer);
  // NEXT reaches row 1 only if row 1 scrolls along. Just the start is compared, since older text
  // may follow it.
  found.full_scrolling_region = row_text(1).rfind("NEXT", 0) == 0;
  // Insert mode: a character before another pushes it right.
  feed("\x1b[3;1HXY\x1b[3;1HZ");
  // Overwriting instead of inserting would leave "ZY".
  found.insert_mode = row_text(3).rfind("ZXY", 0) == 0;
  return found;
}

long terminal_harness::system_call() const {
  if (child_ <= 0) return -1;
  std::ifstream calls("/proc/" + std::to_string(child_) + "/syscall");
  long number = -1;
  // For a process that is not blocked the kernel writes the word "running", which is no number and
  // gives -1.
  if (!(calls >> number)) return -1;
  return number;
}

std::string terminal_harness::wait_channel() const {
  if (child_ <= 0) return "";
  std::ifstream channel("/proc/" + std::to_string(child_) + "/wchan");
  std::string name;
  channel >> name;
  return name;
}

bool terminal_harness::has_open(const std::string& path) const {
  if (child_ <= 0) return false;
  std::error_code ignored;
  const std::filesystem::path handles = "/proc/" + std::to_string(child_) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(handles, ignored)) {
    // The kernel gives absolute names, so `path` must be absolute too. A handle closed in the
    // meantime gives an empty name and no match.
    if (std::filesystem::read_symlink(entry.path(), ignored) == path) return true;
  }
  return false;
}

bool terminal_harness::waiting_for_input() const {
  return child_ > 0 && process_waits_in_poll(child_);
}

bool terminal_harness::waiting_for_keys() const {
  return child_ > 0 && process_waits_for_keys(child_);
}

namespace {

// A key read from a terminal: one byte of standard input, the read blocking.
bool reads_a_key(long number, const std::string& first, const std::string& third) {
  // The kernel prints the arguments in hexadecimal: the first is the handle, the third the number
  // of bytes asked for.
  return number == SYS_read && std::strtol(first.c_str(), nullptr, 16) == 0 &&
         std::strtol(third.c_str(), nullptr, 16) == 1;
}

}  // namespace

// Stricter than process_waits_in_poll: a poll counts only when it watches exactly two handles.
bool process_waits_for_keys(pid_t process) {
  std::ifstream calls("/proc/" + std::to_string(process) + "/syscall");
  long number = -1;
  std::string first, handles, third;
  if (!(calls >> number >> first >> handles >> third)) return false;
  if (reads_a_key(number, first, third)) return true;
  bool polling = number == SYS_ppoll;
#ifdef SYS_poll
  polling = polling || number == SYS_poll;
#endif
  // The second argument of poll and ppoll is the number of handles.
  return polling && std::strtol(handles.c_str(), nullptr, 16) == 2;
}

bool process_waits_in_poll(pid_t process) {
  std::ifstream calls("/proc/" + std::to_string(process) + "/syscall");
  long number = -1;
  std::string first, second, third;
  if (!(calls >> number >> first >> second >> third)) return false;
  if (reads_a_key(number, first, third)) return true;
#ifdef SYS_poll
  if (number == SYS_poll) return true;
#endif
  return number == SYS_ppoll;
}

pid_t first_child(pid_t process) {
  const std::string id = std::to_string(process);
  std::ifstream children("/proc/" + id + "/task/" + id + "/children");
  pid_t child = -1;
  // The list is empty when the process has no child, and the read then fails.
  if (!(children >> child)) return -1;
  return child;
}

long process_bytes_written(pid_t process) {
  std::ifstream io("/proc/" + std::to_string(process) + "/io");
  for (std::string name; io >> name;) {
    long value = 0;
    if (!(io >> value)) break;
    // Counts the bytes passed to write calls, whatever they went to, terminals included.
    if (name == "wchar:") return value;
  }
  return -1;
}

termios terminal_harness::settings() const {
  termios t{};
  // Read through the harness's own slave handle, so it works after the program has ended as well.
  tcgetattr(slave_, &t);
  return t;
}

std::string terminal_harness::stty_settings() const {
  const char* name = ttyname(slave_);
  if (name == nullptr) return "";
  // stty acts on its standard input, hence the redirection. Its -g form is one line that can be
  // compared as text.
  const std::string command = std::string("stty -g < ") + name;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return "";
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string terminal_harness::error_output() const {
  std::ifstream in(error_path_, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Lists just what differs, flags in hexadecimal, so equal settings give an empty string.
std::string settings_difference(const termios& before, const termios& after) {
  std::ostringstream out;
  auto flags = [&](const char* name, tcflag_t a, tcflag_t b) {
    if (a != b) out << name << " " << std::hex << a << " -> " << b << std::dec << "; ";
  };
  flags("iflag", before.c_iflag, after.c_iflag);
  flags("oflag", before.c_oflag, after.c_oflag);
  flags("cflag", before.c_cflag, after.c_cflag);
  flags("lflag", before.c_lflag, after.c_lflag);
  for (int i = 0; i < NCCS; ++i) {
    if (before.c_cc[i] != after.c_cc[i]) {
      out << "c_cc[" << i << "] " << int(before.c_cc[i]) << " -> " << int(after.c_cc[i]) << "; ";
    }
  }
  if (cfgetispeed(&before) != cfgetispeed(&after) || cfgetospeed(&before) != cfgetospeed(&after)) {
    out << "speed; ";
  }
  return out.str();
}

std::vector<std::string> terminal_emulator::history_and_rows() const {
  // The oldest row of the history comes first and the window's bottom row last.
  std::vector<std::string> all = scrollback_;
  for (const std::string& row : rows()) all.push_back(row);
  return all;
}

std::vector<std::string> colour_settings(std::string_view bytes) {
  std::vector<std::string> found;
  for (std::size_t at = bytes.find("\x1b["); at != std::string_view::npos;
       at = bytes.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) {
      ++end;
    }
    // Skips sequences that do not end in "m" and those cut off at the end of the bytes.
    if (end >= bytes.size() || bytes[end] != 'm') continue;
    const std::string_view parameters = bytes.substr(at + 2, end - at - 2);
    // Resets such as ESC [ m and ESC [ 0 m hold nothing but zeros and separators and are left out;
    // ESC [ 1 ; 31 m is reported.
    if (parameters.find_first_not_of("0;") != std::string_view::npos) {
      found.emplace_back(bytes.substr(at, end - at + 1));
    }
  }
  return found;
}

std::string hex_of(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    // Made unsigned first, since a negative char would give an index outside the digits.
    const auto b = static_cast<unsigned char>(c);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Beside the emulator rather than the double, so that the double builds
// without libvterm (the fuzz targets use it).
void display_double::show_on(terminal_emulator& screen) {
  // The size is copied once, so a later resize of the screen does not reach the double.
  dimensions = {screen.row_count(), screen.column_count()};
  // Holds a reference, so the screen must outlive the double's use of it.
  on_terminal = [&screen](std::string_view bytes) { screen.feed(bytes); };
}

}  // namespace verbanum::testing
