/*
 * Holds the constant tables that give key sequences their meaning, and builds once the longer list
 * of terminfo names with the key each stands for. The key decoder walks the name list when it is
 * constructed, asks the terminal for each name's bytes and keeps the first key found for a
 * sequence. Input that matches none of those falls to the fixed tables, looked up by number or
 * last byte. Modifiers written as a parameter are turned into flags by one function, which also
 * serves to build the name list.
 */
#include "console/entry/key_sequences.h"

#include <vector>

namespace verbanum {

namespace {

// The decoder adds a row's own modifiers to those of the second parameter, so ESC[25;5~ is F1 with
// Shift from the row and Ctrl from the 5. A number with no row here, such as 16 or 22, comes out
// as an unknown key.
constexpr numbered_entry numbered[] = {
    {1, key_name::home, 0, 0},  // Linux console, screen, tmux
    {2, key_name::insert, 0, 0},
    {3, key_name::del, 0, 0},
    {4, key_name::end, 0, 0},  // Linux console, screen, tmux
    {5, key_name::page_up, 0, 0},
    {6, key_name::page_down, 0, 0},
    {7, key_name::home, 0, 0},  // rxvt
    {8, key_name::end, 0, 0},   // rxvt
    {11, key_name::function, 1, 0},
    {12, key_name::function, 2, 0},
    {13, key_name::function, 3, 0},
    {14, key_name::function, 4, 0},
    {15, key_name::function, 5, 0},
    {17, key_name::function, 6, 0},
    {18, key_name::function, 7, 0},
    {19, key_name::function, 8, 0},
    {20, key_name::function, 9, 0},
    {21, key_name::function, 10, 0},
    {23, key_name::function, 11, 0},
    {24, key_name::function, 12, 0},
    // The Linux console's and rxvt's shifted function keys.
    {25, key_name::function, 1, modifier::shift},
    {26, key_name::function, 2, modifier::shift},
    {28, key_name::function, 3, modifier::shift},
    {29, key_name::function, 4, modifier::shift},
    {31, key_name::function, 5, modifier::shift},
    {32, key_name::function, 6, modifier::shift},
    {33, key_name::function, 7, modifier::shift},
    {34, key_name::function, 8, modifier::shift},
};

constexpr final_entry csi_finals[] = {
    {'A', key_name::up, 0, 0},
    {'B', key_name::down, 0, 0},
    {'C', key_name::right, 0, 0},
    {'D', key_name::left, 0, 0},
    {'H', key_name::home, 0, 0},
    {'F', key_name::end, 0, 0},
    {'E', key_name::begin, 0, 0},
    {'G', key_name::begin, 0, 0},  // Linux console
    {'Z', key_name::back_tab, 0, 0},
    {'P', key_name::function, 1, 0},  // xterm's modified F1 to F4
    {'Q', key_name::function, 2, 0},
    {'R', key_name::function, 3, 0},
    {'S', key_name::function, 4, 0},
    {'a', key_name::up, 0, modifier::shift},  // rxvt
    {'b', key_name::down, 0, modifier::shift},
    {'c', key_name::right, 0, modifier::shift},
    {'d', key_name::left, 0, modifier::shift},
};

// Kept apart from the CSI table because the lower-case letters differ: ESC O a is Ctrl-Up, while
// ESC [ a is Shift-Up. The decoder searches these rows before the keypad, so a letter added here
// would hide a keypad key with the same last byte.
constexpr final_entry ss3_finals[] = {
    {'A', key_name::up, 0, 0},
    {'B', key_name::down, 0, 0},
    {'C', key_name::right, 0, 0},
    {'D', key_name::left, 0, 0},
    {'H', key_name::home, 0, 0},
    {'F', key_name::end, 0, 0},
    {'E', key_name::begin, 0, 0},
    {'P', key_name::function, 1, 0},
    {'Q', key_name::function, 2, 0},
    {'R', key_name::function, 3, 0},
    {'S', key_name::function, 4, 0},
    {'a', key_name::up, 0, modifier::ctrl},  // rxvt
    {'b', key_name::down, 0, modifier::ctrl},
    {'c', key_name::right, 0, modifier::ctrl},
    {'d', key_name::left, 0, modifier::ctrl},
};

// The two strings are paired by index and must stay equally long: 'p', at index 6, gives '0', and
// 'M', the last, gives a carriage return.
constexpr std::string_view keypad_finals = "jklmnopqrstuvwxyXM";
constexpr std::string_view keypad_characters = "*+,-./0123456789=\r";

// The cursor and editing keys by their terminfo names: the plain key, and
// the stem of its modified forms (kLFT is Shift-Left, kLFT5 Ctrl-Left).
struct named_cursor_key {
  const char* plain;
  const char* shifted;
  key_name name;
};

constexpr named_cursor_key cursor_keys[] = {
    {"kcub1", "kLFT", key_name::left},  {"kcuf1", "kRIT", key_name::right},
    {"kcuu1", "kUP", key_name::up},     {"kcud1", "kDN", key_name::down},
    {"khome", "kHOM", key_name::home},  {"kend", "kEND", key_name::end},
    {"kich1", "kIC", key_name::insert}, {"kdch1", "kDC", key_name::del},
    {"kpp", "kPRV", key_name::page_up}, {"knp", "kNXT", key_name::page_down},
};

// Function keys past the twelfth are the twelve again with modifiers, as the
// PC keyboard's terminals number them: kf13 is Shift-F1, kf25 Ctrl-F1.
constexpr std::uint8_t function_key_groups[] = {
    modifier::none, modifier::shift,
    modifier::ctrl, modifier::ctrl | modifier::shift,
    modifier::alt,  modifier::alt | modifier::shift,
};

// The order is precedence: where a terminal sends the same bytes for two names, the decoder keeps
// the earlier one, so plain keys come before modified ones.
std::vector<capability_key> make_capability_keys() {
  std::vector<capability_key> keys;
  for (const named_cursor_key& k : cursor_keys) keys.push_back({k.plain, named_key(k.name)});
  for (int n = 1; n <= 12; ++n) {
    keys.push_back({"kf" + std::to_string(n), function_key(static_cast<std::uint8_t>(n))});
  }
  // The decoder passes over one-byte sequences, so this name counts only where the terminal's
  // entry gives it a longer one starting with Esc.
  keys.push_back({"kbs", character_key(0x08)});
  keys.push_back({"kent", character_key(0x0D)});
  keys.push_back({"kcbt", named_key(key_name::back_tab)});
  keys.push_back({"kbeg", named_key(key_name::begin)});
  // Older terminals number their tenth key 0.
  keys.push_back({"kf0", function_key(10)});
  for (const named_cursor_key& k : cursor_keys) {
    keys.push_back({k.shifted, named_key(k.name, modifier::shift)});
    // Starts at 3 because 2 would be Shift alone, which the bare stem already names.
    for (int parameter = 3; parameter <= 8; ++parameter) {
      keys.push_back({k.shifted + std::to_string(parameter),
                      named_key(k.name, modifiers_of_parameter(parameter))});
    }
  }
  keys.push_back({"kri", named_key(key_name::up, modifier::shift)});
  keys.push_back({"kind", named_key(key_name::down, modifier::shift)});
  // Group 0 is the plain twelve added above. Group 2 with n = 1 gives kf25, Ctrl-F1; the last name
  // is kf72.
  for (std::size_t group = 1; group < std::size(function_key_groups); ++group) {
    for (int n = 1; n <= 12; ++n) {
      keys.push_back({"kf" + std::to_string(group * 12 + static_cast<std::size_t>(n)),
                      function_key(static_cast<std::uint8_t>(n), function_key_groups[group])});
    }
  }
  return keys;
}

}  // namespace

std::span<const numbered_entry> numbered_keys() {
  return numbered;
}
std::span<const final_entry> csi_final_keys() {
  return csi_finals;
}
std::span<const final_entry> ss3_final_keys() {
  return ss3_finals;
}

// 0 can mean "none" because no keypad character has that code.
std::uint8_t keypad_character(std::uint8_t final) {
  const std::size_t at = keypad_finals.find(static_cast<char>(final));
  return at == std::string_view::npos ? 0 : static_cast<std::uint8_t>(keypad_characters[at]);
}

std::uint8_t modifiers_of_parameter(int parameter) {
  if (parameter < 2) return modifier::none;
  // Taking off the 1 leaves the bits: 6 becomes 5, which is Shift and Ctrl. An absent parameter
  // arrives as 0 and has already returned.
  const int bits = parameter - 1;
  std::uint8_t m = modifier::none;
  if (bits & 1) m |= modifier::shift;
  // Meta counts as Alt, so 9 and 3 give the same result.
  if (bits & (2 | 8)) m |= modifier::alt;
  if (bits & 4) m |= modifier::ctrl;
  return m;
}

std::span<const capability_key> capability_keys() {
  // Built at the first call and unchanged afterwards, so the returned span stays valid.
  static const std::vector<capability_key> keys = make_capability_keys();
  return keys;
}

}  // namespace verbanum
