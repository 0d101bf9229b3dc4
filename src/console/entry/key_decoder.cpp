#include "console/entry/key_decoder.h"

#include <string>

#include "console/screen/code_page.h"

namespace verbanum {

namespace {

constexpr std::uint8_t escape = 0x1B, backspace = 0x08, carriage_return = 0x0D, line_feed = 0x0A;

// Keys of the CSI forms ending in '~' (and rxvt's '^', '$', '@'), by number.
struct numbered_entry {
  int number;
  key_name name;
  std::uint8_t function;
  std::uint8_t modifiers;
};

constexpr numbered_entry numbered_keys[] = {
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

// Keys of the CSI and SS3 forms named by their last byte.
struct final_entry {
  char final;
  key_name name;
  std::uint8_t function;
  std::uint8_t modifiers;
};

constexpr final_entry csi_final_keys[] = {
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

constexpr final_entry ss3_final_keys[] = {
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

// The keypad in application mode sends SS3 forms for its characters.
constexpr std::string_view keypad_finals = "jklmnopqrstuvwxyXM";
constexpr std::string_view keypad_characters = "*+,-./0123456789=\r";

// xterm's modifier parameter: 1 plus the bits Shift 1, Alt 2, Ctrl 4, Meta 8.
std::uint8_t modifiers_of_parameter(int parameter) {
  if (parameter < 2) return modifier::none;
  const int bits = parameter - 1;
  std::uint8_t m = modifier::none;
  if (bits & 1) m |= modifier::shift;
  if (bits & (2 | 8)) m |= modifier::alt;
  if (bits & 4) m |= modifier::ctrl;
  return m;
}

key from_entry(key_name name, std::uint8_t function, std::uint8_t modifiers) {
  key k = named_key(name, modifiers);
  k.number = function;
  return k;
}

bool is_event(const key& k) {
  return k.name == key_name::interrupt || k.name == key_name::terminate ||
         k.name == key_name::end_of_input;
}

key event_key(const host::input_event& e) {
  switch (e.kind) {
    case host::input_kind::interrupt:
      return named_key(key_name::interrupt);
    case host::input_kind::terminate: {
      key k = named_key(key_name::terminate);
      k.signal = e.signal;
      return k;
    }
    case host::input_kind::resize:
      return named_key(key_name::resize);
    default:
      return named_key(key_name::end_of_input);
  }
}

// The numbers of a parameter string "p1;p2"; false for private or odd forms.
bool parse_parameters(const std::string& text, int& first, int& second) {
  first = 0;
  second = 0;
  int* target = &first;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (*target < 10000) *target = *target * 10 + (c - '0');
    } else if (c == ';' && target == &first) {
      target = &second;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

key_decoder::key_decoder(host::keyboard_port& port, decoder_settings settings)
    : port_(port), settings_(settings) {}

host::input_event key_decoder::pull(int timeout_ms) {
  if (held_) {
    const std::uint8_t byte = *held_;
    held_.reset();
    return {host::input_kind::byte, byte, 0};
  }
  for (;;) {
    const host::input_event e = port_.read_input(timeout_ms);
    // Within a key the rest of its bytes are awaited: the resize is its own
    // key, given out after this one.
    if (e.kind != host::input_kind::resize || timeout_ms < 0) return e;
    resized_ = true;
  }
}

bool key_decoder::key_waiting() {
  return held_.has_value() || resized_ || port_.input_waiting();
}

key key_decoder::next_key() {
  if (resized_) {
    resized_ = false;
    return named_key(key_name::resize);
  }
  host::input_event e = pull(-1);
  while (e.kind == host::input_kind::timeout) e = pull(-1);
  if (e.kind != host::input_kind::byte) return event_key(e);
  return settings_.terminal ? terminal_key(e.byte) : redirected_key(e.byte);
}

key key_decoder::redirected_key(std::uint8_t byte) {
  const bool after_cr = after_carriage_return_;
  after_carriage_return_ = byte == carriage_return;
  // Text files end their lines with LF alone or with CR LF: a LF after a CR
  // stays Ctrl-J, which changes nothing.
  if (byte == line_feed && !after_cr) return character_key(carriage_return);
  return character_key(byte);
}

key key_decoder::terminal_key(std::uint8_t byte) {
  if (byte == escape) return escape_key();
  if (byte == settings_.erase || byte == backspace) return character_key(backspace);
  if (byte >= 0x80) return settings_.utf8 ? utf8_key(byte) : eight_bit_key(byte);
  return character_key(byte);
}

key key_decoder::escape_key() {
  const host::input_event e = pull(lone_escape_wait_ms);
  if (e.kind == host::input_kind::timeout) return character_key(escape);
  if (e.kind != host::input_kind::byte) return event_key(e);
  if (e.byte == '[') return csi_key();
  if (e.byte == 'O') return ss3_key();
  // Alt sent as an Esc before the key.
  key k = terminal_key(e.byte);
  if (!is_event(k)) k.modifiers |= modifier::alt;
  return k;
}

key key_decoder::csi_key() {
  host::input_event e = pull(sequence_wait_ms);
  if (e.kind == host::input_kind::timeout) return character_key('[', modifier::alt);
  if (e.kind != host::input_kind::byte) return event_key(e);
  if (e.byte == '[') return linux_function_key();
  std::string parameters;
  bool odd = false;
  for (;;) {
    const std::uint8_t b = e.byte;
    if (b >= 0x30 && b <= 0x3F) {
      if (parameters.size() < 32) parameters.push_back(static_cast<char>(b));
    } else if (b == '$' || (b >= 0x40 && b <= 0x7E)) {
      break;
    } else if (b >= 0x20 && b <= 0x2F) {
      odd = true;  // intermediate bytes: no key of ours has them
    } else {
      held_ = b;  // not part of a sequence: it starts the next key
      return named_key(key_name::unknown);
    }
    e = pull(sequence_wait_ms);
    if (e.kind == host::input_kind::timeout) return named_key(key_name::unknown);
    if (e.kind != host::input_kind::byte) return event_key(e);
  }
  const char final = static_cast<char>(e.byte);
  int first = 0, second = 0;
  if (odd || !parse_parameters(parameters, first, second)) return named_key(key_name::unknown);

  if (final == '~' || final == '^' || final == '$' || final == '@') {
    for (const numbered_entry& entry : numbered_keys) {
      if (entry.number != first) continue;
      std::uint8_t m = entry.modifiers | modifiers_of_parameter(second);
      if (final == '^') m |= modifier::ctrl;
      if (final == '$') m |= modifier::shift;
      if (final == '@') m |= modifier::ctrl | modifier::shift;
      return from_entry(entry.name, entry.function, m);
    }
    return named_key(key_name::unknown);
  }
  for (const final_entry& entry : csi_final_keys) {
    if (entry.final != final) continue;
    // xterm writes ESC[1;5D; some terminals leave out the 1 and send ESC[5D.
    const int parameter = second != 0 ? second : first;
    if (second != 0 && first > 1) return named_key(key_name::unknown);
    return from_entry(entry.name, entry.function,
                      entry.modifiers | modifiers_of_parameter(parameter));
  }
  return named_key(key_name::unknown);
}

key key_decoder::linux_function_key() {
  const host::input_event e = pull(sequence_wait_ms);
  if (e.kind == host::input_kind::timeout) return named_key(key_name::unknown);
  if (e.kind != host::input_kind::byte) return event_key(e);
  if (e.byte >= 'A' && e.byte <= 'E')
    return function_key(static_cast<std::uint8_t>(e.byte - 'A' + 1));
  if (e.byte < 0x20 || e.byte > 0x7E) held_ = e.byte;
  return named_key(key_name::unknown);
}

key key_decoder::ss3_key() {
  host::input_event e = pull(sequence_wait_ms);
  if (e.kind == host::input_kind::timeout) return character_key('O', modifier::alt);
  if (e.kind != host::input_kind::byte) return event_key(e);
  // Older xterms and some others put the modifier before the last byte: ESC O 5 D.
  int parameter = 0;
  while (e.byte >= '0' && e.byte <= '9') {
    if (parameter < 100) parameter = parameter * 10 + (e.byte - '0');
    e = pull(sequence_wait_ms);
    if (e.kind == host::input_kind::timeout) return named_key(key_name::unknown);
    if (e.kind != host::input_kind::byte) return event_key(e);
  }
  const std::uint8_t final = e.byte;
  if (final < 0x40 || final > 0x7E) {
    held_ = final;
    return named_key(key_name::unknown);
  }
  for (const final_entry& entry : ss3_final_keys) {
    if (entry.final == static_cast<char>(final)) {
      return from_entry(entry.name, entry.function,
                        entry.modifiers | modifiers_of_parameter(parameter));
    }
  }
  const std::size_t at = keypad_finals.find(static_cast<char>(final));
  if (at != std::string_view::npos && parameter == 0) {
    return character_key(static_cast<std::uint8_t>(keypad_characters[at]));
  }
  return named_key(key_name::unknown);
}

key key_decoder::utf8_key(std::uint8_t lead) {
  int following = 0;
  char32_t c = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    following = 1;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    following = 2;
    c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    following = 3;
    c = lead & 0x07;
  } else {
    return named_key(key_name::refused);
  }
  for (int i = 0; i < following; ++i) {
    const host::input_event e = pull(sequence_wait_ms);
    if (e.kind == host::input_kind::timeout) return named_key(key_name::refused);
    if (e.kind != host::input_kind::byte) return event_key(e);
    if ((e.byte & 0xC0) != 0x80) {
      held_ = e.byte;
      return named_key(key_name::refused);
    }
    c = (c << 6) | (e.byte & 0x3F);
  }
  const bool overlong = (following == 2 && c < 0x800) || (following == 3 && c < 0x10000);
  if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    return named_key(key_name::refused);
  }
  const int code = code_of(c);
  if (code <= 0) return named_key(key_name::refused);
  return {key_name::glyph, static_cast<std::uint8_t>(code), modifier::none, 0, 0};
}

// Outside a UTF-8 locale the terminal sends Latin-1.
key key_decoder::eight_bit_key(std::uint8_t byte) {
  const int code = code_of(static_cast<char32_t>(byte));
  if (code <= 0) return named_key(key_name::refused);
  return {key_name::glyph, static_cast<std::uint8_t>(code), modifier::none, 0, 0};
}

namespace {
std::unique_ptr<key_decoder> decoder;
}  // namespace

void start_keyboard_decoder() {
  decoder.reset();
}

key_decoder& keyboard_decoder() {
  host::keyboard_port& keyboard = host::keyboard();
  if (!decoder || &decoder->port() != &keyboard) {
    decoder = std::make_unique<key_decoder>(
        keyboard, decoder_settings{keyboard.input_is_terminal(), keyboard.erase_character(),
                                   host::display().utf8_locale()});
  }
  return *decoder;
}

}  // namespace verbanum
