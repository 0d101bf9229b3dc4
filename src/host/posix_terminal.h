#pragma once
#include <termios.h>

#include <string>
#include <string_view>

#include "ports/ports.h"

namespace verbanum::host {

display_port& posix_display_port();
keyboard_port& posix_keyboard_port();
// Keys read from standard input while the display waited for a cursor report
// (at start-up, after a resize): the keyboard gives them out after those it
// had read already, ahead of any it reads later.
void keep_typed_ahead(std::string_view keys);
system_port& posix_system_port();
// Whether a signal that ends the run has come and no key wait took it yet:
// a system call it cut short is then not made again.
bool termination_noted();
// While a signal that ends the run is noted, a timer cuts short every call
// that blocks, again and again. Held off while one of these lives, around a
// library that waits in slices of its own and starts each slice again after
// an interruption: the caller then looks at the note between the slices.
struct ticks_held {
  ticks_held();
  ~ticks_held();
  ticks_held(const ticks_held&) = delete;
  ticks_held& operator=(const ticks_held&) = delete;
};
// While one of these lives, the break key typed at the terminal comes as
// SIGINT: the terminal takes it out of its input itself and leaves every
// other key there, so that a wait that is no entry (the print service's)
// watches for it without reading, and takes no key that the run will not
// use. In force only where the program leads the terminal's foreground
// process group (a shell with job control runs it so); the terminal's other
// signal keys stay off, and nothing it holds is dropped, neither as it
// starts nor as it ends. Made and ended on the program's thread.
class break_key_as_signal {
 public:
  break_key_as_signal();
  ~break_key_as_signal();
  break_key_as_signal(const break_key_as_signal&) = delete;
  break_key_as_signal& operator=(const break_key_as_signal&) = delete;
  bool in_force() const { return in_force_; }

 private:
  bool in_force_ = false;
  termios before_{};
};
// Whether the break key came as SIGINT from the terminal while the above was
// in force, and was not yet taken. A SIGINT sent by a process is none.
bool break_key_noted();
// Takes the break key's note, and its signal from the keyboard's signals
// still to be given out, once the wait it ended has met it as a break: the
// key wait after the break report must not see it again. A signal that ends
// the run noted with it stays noted.
void take_break_key();
// The string capability `capability` of TERM's terminfo entry, empty when
// the entry has none or there is no entry.
std::string terminfo_string(const std::string& capability);
// Whether the screen can be drawn on the terminal with ANSI controls: true
// for an entry whose cursor addressing (cup) begins with CSI and for a TERM
// with no entry; false for an entry without cup (dumb), a hardcopy (hc) or
// generic (gn) one, and one whose cup is not ANSI (vt52, adm3a, wy50).
bool terminfo_ansi_screen();
// The controls TERM's entry has; all of them for a TERM with no entry.
entry_controls terminfo_controls();
// Whether the locale's character set makes a lone byte of 128 to 159 a C1
// control, as display_port::locale_c1_controls tells it.
bool locale_c1_controls();
// The character at the start of `bytes` in the locale's character set, as
// keyboard_port::locale_character tells it.
int locale_character(std::string_view bytes, char32_t& character);
// The bytes of `glyph` in the locale's character set, as
// display_port::locale_glyph tells them.
std::string locale_glyph_bytes(char32_t glyph);
// Standard input, output and error opened on /dev/null where they are
// closed, before the program opens anything of its own.
void open_missing_standard_handles();
// Whether standard output was closed when the program started: what is
// written to it is lost, and the end says so.
bool standard_output_closed();

}  // namespace verbanum::host
