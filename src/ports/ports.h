#pragma once
// What the core needs of the system, as ports: start-up installs the POSIX
// ones (src/host, the only code that makes system calls), tests a double.
#include <string>
#include <string_view>

namespace verbanum::host {

struct terminal_size {
  int rows;
  int columns;
};

struct cursor_report {
  bool answered;  // false: the terminal gave no report in time
  int row;        // from 1; 0 or less: above the window, as a terminal may say after a resize
  int column;     // from 1
};

// What the terminal says of itself when asked at start-up, and the
// environment it runs the program in. Its innermost emulator answers, so a
// GNU screen run inside tmux names itself, whatever the environment says.
struct terminal_identity {
  // The secondary device attributes reply, CSI > kind ; version ; ... c
  // (tmux 84, GNU screen 83, xterm 41); -1 without one.
  int device_kind = -1;
  int device_version = -1;
  // The XTVERSION reply's text ("tmux 3.3a", "XTerm(379)"); asked only when
  // the device attributes leave the terminal unknown. Empty without one.
  std::string version_text;
  // Set in the environment: TMUX, STY (GNU screen), VTE_VERSION.
  bool tmux_variable = false;
  bool screen_variable = false;
  bool vte_variable = false;
};

// The controls the terminal's entry has, and how its line goes on past the
// last column: read once at start-up from the terminfo entry TERM names. A
// terminal without an entry is taken to have them all, as xterm has.
struct entry_controls {
  // am: a glyph in the last column takes the cursor on to the next row's
  // start; xenl: it stays past the last column until the next glyph, where
  // terminals differ in what a backspace or a CR alone does; bw: a backspace
  // in the first column goes to the last column of the row above.
  bool auto_margins = true;
  bool pending_wrap = true;
  bool backspace_wraps = false;
  // The cursor goes back by a backspace (the entry has cub1, or bs), and the
  // terminal is not paper (hc), where nothing written can be taken back.
  bool backspaces = true;
  // csr, ich/ich1/smir, dch/dch1, el, Ss, civis and cnorm.
  bool scroll_region = true;
  bool insert_characters = true;
  bool delete_characters = true;
  bool erase_line = true;
  bool cursor_shape = true;
  bool cursor_visibility = true;
  // Se: what gives the cursor back its own look; empty for none.
  std::string shape_reset;
};

// Standard output and the terminal the program draws on.
class display_port {
 public:
  virtual ~display_port() = default;
  // Decided once at start; the answer holds for the whole run.
  virtual bool output_is_terminal() = 0;
  // Whether there is a terminal to draw on: standard output, or else
  // standard input (the echo of a run whose output is redirected).
  virtual bool terminal_present() { return output_is_terminal(); }
  // The terminal's rows and columns now; 25 x 80 when they cannot be had.
  virtual terminal_size size() = 0;
  // Whether the locale's codeset is UTF-8.
  virtual bool utf8_locale() = 0;
  // In a locale whose codeset is not UTF-8: the bytes that show `glyph` (a
  // Unicode character) in one cell in the locale's character set; empty
  // where the set has no such character.
  virtual std::string locale_glyph(char32_t /*glyph*/) { return {}; }
  // Bytes for the terminal: standard output when it is one, else the terminal
  // standard input is (the echo), else nowhere.
  virtual void write_terminal(std::string_view bytes) = 0;
  // Bytes for redirected standard output; a refused or short write loses them.
  virtual void write_output(std::string_view bytes) = 0;
  // The bytes of both kinds may be held and written together: they go out
  // here, and before the program waits for input or ends.
  virtual void flush() {}
  // The error (errno) that first lost bytes of redirected standard output, 0
  // for none; a reader that has gone (EPIPE) is none.
  virtual int output_error() { return 0; }
  // Whether redirected standard output's reader has gone (EPIPE, or
  // ECONNRESET from a socket): nobody reads what the run writes any more.
  virtual bool reader_gone() { return false; }
  // Bytes for standard error, written at once.
  virtual void write_error(std::string_view) {}
  // Whether standard error is the terminal the screen is drawn on, where a
  // fatal report already stands.
  virtual bool error_on_screen() { return true; }
  // Whether standard error is the terminal that the keys are echoed on while
  // the screen goes to redirected standard output: a line written there
  // waits until the terminal is given back, where the echo's last cursor
  // placement no longer covers it.
  virtual bool error_on_echo() { return false; }
  // Asks the terminal where its cursor stands (DSR 6), waiting at most
  // timeout_ms for the answer. A terminal without cursor addressing is not
  // asked: it gives no report.
  virtual cursor_report ask_cursor(int timeout_ms) = 0;
  // Start-up's question: where the cursor stands, as ask_cursor, and what
  // the terminal is, its replies read within the same wait.
  virtual cursor_report ask_cursor_and_identity(int timeout_ms, terminal_identity& identity) {
    identity = {};
    return ask_cursor(timeout_ms);
  }
  // A cursor report found among the keys: true when it answers a question
  // whose wait ran out (a slow link), so that it is taken as that answer and
  // not as a key; false when no question is left unanswered.
  virtual bool take_late_report() { return false; }
  // Whether a question's wait ran out with its answer still to come.
  virtual bool report_awaited() { return false; }
  // Whether the terminal that TERM names can be told where to put its cursor
  // with the ANSI controls the screen is drawn with (its terminfo cup begins
  // with CSI); a TERM with no entry is taken to be one that can. False for a
  // terminal without cup, a hardcopy or generic entry, and one whose cup is
  // of another kind (vt52, adm3a, wy50): they get lines and no control.
  virtual bool cursor_addressing() { return true; }
  // The controls of the terminal TERM names; all of them without an entry.
  virtual entry_controls controls() { return {}; }
  // Whether the locale's character set makes a lone byte of 128 to 159 a C1
  // control (ISO 8859, UTF-8), or draws a glyph with it (KOI8-R, CP1252).
  virtual bool locale_c1_controls() { return true; }
  // The string capability `capability` ("smkx") of the terminfo entry of
  // the terminal that TERM names; empty when the entry has none or there is
  // no entry.
  virtual std::string terminal_control(const std::string& /*capability*/) { return {}; }
};

enum class input_kind {
  byte,          // one byte of input
  timeout,       // no byte within the time asked
  end_of_input,  // redirected standard input is used up
  input_error,   // standard input refused to be read; `error` tells why
  interrupt,     // SIGINT
  terminate,     // SIGTERM or SIGHUP; `signal` tells which
  resize,        // SIGWINCH: the terminal's window has changed size
  stop,          // SIGTSTP, SIGTTIN or SIGTTOU; `signal` tells which
  continued,     // SIGCONT: the process goes on after a stop
};

struct input_event {
  input_kind kind;
  unsigned char byte;
  int signal;
  int error = 0;  // input_error: the system's error number
};

// Standard input, as a terminal in raw mode or as redirected bytes, and the
// signals that end the run or tell of a resized window, noticed where the
// program waits for input.
class keyboard_port {
 public:
  virtual ~keyboard_port() = default;
  // Decided once at start; the answer holds for the whole run.
  virtual bool input_is_terminal() = 0;
  // Raw mode on the terminal (when standard input is one) and the signal
  // watch; false when they cannot be set up.
  virtual bool start() = 0;
  // The terminal's termios settings exactly as start() found them; a file
  // read ahead is put back to just after the last byte given out, and a LF
  // right after a last CR given out is taken too.
  virtual void restore() = 0;
  // The terminal's erase character (VERASE), 0x7F when it has none.
  virtual unsigned char erase_character() = 0;
  // Waits for one byte; timeout_ms < 0 waits without limit.
  virtual input_event read_input(int timeout_ms) = 0;
  // Whether a byte can be had now without waiting: one already read.
  virtual bool input_waiting() = 0;
  // Drops every byte already typed.
  virtual void discard_input() = 0;
  // The run reads no more keys: whatever is typed from now on is the next
  // reader's, and a terminal maps CR to LF again at once (as it did before
  // the run), so that a shell reading lines gets those keys as lines.
  virtual void keys_done() {}
  // A stop: the terminal's settings given back as start() found them (where
  // the program is the terminal's foreground job: a job in the background
  // leaves them alone), then the process stopped by `signal`. Returns once
  // it is continued.
  virtual void stop(int /*signal*/) {}
  // After a stop: raw mode again where the program is the terminal's
  // foreground job; the settings given back at the end are those found now.
  virtual void take_again() {}
  // The resizes noted so far are spent: start-up takes the window's size
  // after them, so none of them is given out as an event.
  virtual void forget_resizes() {}
  // Whether a resize came that no read_input gave out yet and none spent.
  virtual bool resize_noted() { return false; }
  // The signal that ends the run (SIGTERM, SIGHUP, or SIGINT) if one came
  // that no read_input gave out yet; 0 for none.
  virtual int noted_signal() { return 0; }
  // The bytes the key of terminfo capability `capability` ("kcub1") sends on
  // the terminal that TERM names; empty when its entry has none or there is
  // no entry.
  virtual std::string terminal_key_sequence(const std::string& /*capability*/) { return {}; }
  // The character at the start of `bytes` in the locale's character set:
  // the number of bytes it takes, 0 when they are no character of the set,
  // -1 when more bytes are needed to tell. The C locale knows no byte of 128
  // or more.
  virtual int locale_character(std::string_view /*bytes*/, char32_t& /*character*/) { return 0; }
};

struct calendar_date {
  int year;
  int month;  // 1 to 12
  int day;    // 1 to 31
};

// The clock, pauses and the end of the process.
class system_port {
 public:
  virtual ~system_port() = default;
  virtual calendar_date today() = 0;
  virtual void pause_briefly(int milliseconds) = 0;
  [[noreturn]] virtual void exit_process(int status) = 0;
  // Ends the process by `signal`, its default action restored first.
  [[noreturn]] virtual void end_by_signal(int signal) = 0;
};

class file_system;
class printer_port;

struct ports {
  display_port* display;
  keyboard_port* keyboard;
  file_system* files;
  printer_port* printer;
  system_port* system;
};

// The ports the core uses from here on; a null one is not installed.
void install(const ports& installed);
// Those of `ports` still installed are let go, as their owner ends (a test's
// double going out of scope); the others stay.
void let_go(const ports& ports);
// The installed ports. A port used before it is installed or after it is
// let go stops the program with a line on standard error that names it: it
// is never read through a pointer that no longer holds it.
display_port& display();
keyboard_port& keyboard();
file_system& files();
printer_port& printer();
system_port& system();

// The display's take_late_report, false also when no display is installed.
bool take_late_report();
// The display's report_awaited, false also when no display is installed.
bool report_awaited();
// Whether a display is installed (a test of the files alone has none).
bool display_installed();
// Whether a file system is installed (a test of a device alone has none).
bool files_installed();
// The keyboard's noted signal, 0 also when no keyboard is installed.
int noted_signal();

// The end of the process through the system port.
[[noreturn]] void exit_process(int status);
[[noreturn]] void end_process_by_signal(int signal);

}  // namespace verbanum::host
