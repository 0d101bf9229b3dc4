#pragma once
// The keys the line editor knows, as the key decoder reports them: character
// keys with their 8-bit code, the named special keys with their modifiers,
// and the events that reach the editor through the keyboard.
#include <cstdint>

namespace verbanum {

enum class key_name : std::uint8_t {
  character,  // `code` is the character's 8-bit code, control codes included
  glyph,      // a character typed as its glyph: placed as data when its code is
              // one a key places, refused otherwise
  up,
  down,
  left,
  right,
  home,
  end,
  insert,
  del,
  page_up,
  page_down,
  begin,         // the middle key of the keypad
  back_tab,      // Shift-Tab
  function,      // `number` is 1 to 12
  unknown,       // a sequence the decoder does not know: swallowed whole
  refused,       // a character the code page lacks
  interrupt,     // SIGINT, standing for Ctrl-Break
  terminate,     // SIGTERM or SIGHUP; `signal` tells which
  end_of_input,  // redirected standard input is used up
  input_error,   // standard input could not be read; `error` tells why
  resize,        // the terminal's window has changed size
  stop,          // SIGTSTP, SIGTTIN or SIGTTOU; `signal` tells which
  continued,     // SIGCONT: the run goes on after a stop
};

namespace modifier {
inline constexpr std::uint8_t none = 0;
inline constexpr std::uint8_t shift = 1;
inline constexpr std::uint8_t alt = 2;
inline constexpr std::uint8_t ctrl = 4;
}  // namespace modifier

struct key {
  key_name name = key_name::character;
  std::uint8_t code = 0;       // character and glyph keys
  std::uint8_t modifiers = 0;  // modifier bits
  std::uint8_t number = 0;     // function keys
  int signal = 0;              // terminate, stop
  int error = 0;               // input_error: the system's error number

  friend bool operator==(const key&, const key&) = default;
};

inline constexpr key character_key(std::uint8_t code, std::uint8_t modifiers = modifier::none) {
  return {key_name::character, code, modifiers, 0, 0};
}
inline constexpr key named_key(key_name name, std::uint8_t modifiers = modifier::none) {
  return {name, 0, modifiers, 0, 0};
}
inline constexpr key function_key(std::uint8_t number, std::uint8_t modifiers = modifier::none) {
  return {key_name::function, 0, modifiers, number, 0};
}

}  // namespace verbanum
