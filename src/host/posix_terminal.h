#pragma once
#include <string>
#include <string_view>

#include "host/ports.h"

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
// The string capability `capability` of TERM's terminfo entry, empty when
// the entry has none or there is no entry.
std::string terminfo_string(const std::string& capability);
// Whether the screen can be drawn on the terminal with ANSI controls: true
// for an entry whose cursor addressing (cup) begins with CSI and for a TERM
// with no entry; false for an entry without cup (dumb), a hardcopy (hc) or
// generic (gn) one, and one whose cup is not ANSI (vt52, adm3a, wy50).
bool terminfo_ansi_screen();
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
