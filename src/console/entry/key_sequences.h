#pragma once
// The key table's byte sequences: the fixed CSI and SS3 forms of the
// terminals in use, and the terminfo capabilities that name keys of the key
// table, by which the terminal that TERM names tells its own sequences.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "console/entry/keys.h"

namespace verbanum {

// Keys of the CSI forms ending in '~' (and rxvt's '^', '$', '@'), by number.
struct numbered_entry {
  int number;
  key_name name;
  std::uint8_t function;
  std::uint8_t modifiers;
};

// Keys of the CSI and SS3 forms named by their last byte.
struct final_entry {
  char final;
  key_name name;
  std::uint8_t function;
  std::uint8_t modifiers;
};

std::span<const numbered_entry> numbered_keys();
std::span<const final_entry> csi_final_keys();
std::span<const final_entry> ss3_final_keys();

// The keypad in application mode sends SS3 forms for its characters: the
// character of each last byte, or 0.
std::uint8_t keypad_character(std::uint8_t final);

// xterm's modifier parameter: 1 plus the bits Shift 1, Alt 2, Ctrl 4, Meta 8.
std::uint8_t modifiers_of_parameter(int parameter);

// A terminfo capability that names a key, and that key.
struct capability_key {
  std::string name;  // e.g. "kcub1", "kLFT5", "kf13"
  key meaning;
};

// Every key capability the decoder takes from the terminal's entry, the
// more common names first.
std::span<const capability_key> capability_keys();

}  // namespace verbanum
