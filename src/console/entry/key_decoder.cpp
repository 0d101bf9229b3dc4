#include "console/entry/key_decoder.h"

#include <algorithm>
#include <string>

#include "console/entry/key_sequences.h"
#include "console/screen/code_page.h"

namespace verbanum {

namespace {

constexpr std::uint8_t escape = 0x1B, backspace = 0x08, carriage_return = 0x0D, line_feed = 0x0A;

key from_entry(key_name name, std::uint8_t function, std::uint8_t modifiers) {
  key k = named_key(name, modifiers);
  k.number = function;
  return k;
}

bool is_event(const key& k) {
  return k.name == key_name::interrupt || k.name == key_name::terminate ||
         k.name == key_name::end_of_input || k.name == key_name::input_error ||
         k.name == key_name::stop || k.name == key_name::continued;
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
    case host::input_kind::stop: {
      key k = named_key(key_name::stop);
      k.signal = e.signal;
      return k;
    }
    case host::input_kind::continued:
      return named_key(key_name::continued);
    case host::input_kind::input_error: {
      key k = named_key(key_name::input_error);
      k.error = e.error;
      return k;
    }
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

// [ row ; column R, the cursor report after its Esc.
bool looks_like_cursor_report(const std::string& bytes) {
  if (bytes.size() < 5 || bytes.front() != '[' || bytes.back() != 'R') return false;
  const std::string numbers = bytes.substr(1, bytes.size() - 2);
  const std::size_t separator = numbers.find(';');
  return separator != std::string::npos && separator > 0 && separator + 1 < numbers.size() &&
         numbers.find_first_not_of("0123456789;") == std::string::npos &&
         numbers.find(';', separator + 1) == std::string::npos;
}

}  // namespace

key_decoder::key_decoder(host::keyboard_port& port, decoder_settings settings)
    : port_(port), settings_(settings) {
  if (!settings_.terminal) return;
  // Single bytes keep the meaning the key table gives them, and a sequence
  // two keys of the entry share is the first one's.
  for (const capability_key& c : capability_keys()) {
    const std::string bytes = port_.terminal_key_sequence(c.name);
    if (bytes.size() < 2 || static_cast<std::uint8_t>(bytes[0]) != escape) continue;
    const std::string rest = bytes.substr(1);
    if (std::none_of(learned_.begin(), learned_.end(),
                     [&](const learned_sequence& l) { return l.bytes == rest; })) {
      learned_.push_back({rest, c.meaning});
    }
  }
}

host::input_event key_decoder::pull(int timeout_ms) {
  if (!pending_.empty()) {
    const host::input_event e = pending_.front();
    pending_.pop_front();
    return e;
  }
  for (;;) {
    const host::input_event e = port_.read_input(timeout_ms);
    // Within a key the rest of its bytes are awaited: the resize is its own
    // key, given out after this one.
    if (e.kind != host::input_kind::resize || timeout_ms < 0) return e;
    resized_ = true;
  }
}

// A byte read that cannot belong to the key being read starts the next one.
void key_decoder::hold(std::uint8_t byte) {
  pending_.push_front({host::input_kind::byte, byte, 0});
}

// A byte read ahead, or one the port holds; a time limit left over from a
// sequence read ahead is none.
bool key_decoder::byte_waiting() {
  return std::any_of(pending_.begin(), pending_.end(),
                     [](const host::input_event& e) { return e.kind == host::input_kind::byte; }) ||
         port_.input_waiting();
}

bool key_decoder::key_waiting() {
  return resized_ || byte_waiting();
}

key key_decoder::next_key() {
  // A time limit left over from a sequence read ahead means nothing between keys.
  while (!pending_.empty() && pending_.front().kind == host::input_kind::timeout) {
    pending_.pop_front();
  }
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
  if (byte >= 0x80) return settings_.utf8 ? utf8_key(byte) : locale_key(byte);
  return character_key(byte);
}

key key_decoder::escape_key() {
  if (!learned_.empty()) {
    if (const std::optional<key> k = learned_key()) return *k;
  }
  const host::input_event e = pull(lone_escape_wait_ms);
  if (e.kind == host::input_kind::timeout) return character_key(escape);
  if (e.kind != host::input_kind::byte) return event_key(e);
  if (e.byte == '[') return csi_key();
  if (e.byte == 'O') return ss3_key();
  // The terminal's version (ESC P > | ... ESC \) ahead of a late cursor report.
  if (e.byte == 'P' && host::report_awaited()) return answer_string();
  // Alt sent as an Esc before the key. The Esc after it may be Alt with Esc or
  // start a sequence (rxvt's Alt-Left); a third Esc starts the next key, so
  // that a run of them is read key by key, not one inside the other.
  if (e.byte == escape && after_alt_escape_) {
    hold(escape);
    return character_key(escape);
  }
  after_alt_escape_ = true;
  key k = terminal_key(e.byte);
  after_alt_escape_ = false;
  if (!is_event(k)) k.modifiers |= modifier::alt;
  return k;
}

// The longest sequence of the terminal's entry that the input after the Esc
// starts with. Without one, everything read goes back for the fixed forms,
// the time limit that ended it included, so that they see the same input.
std::optional<key> key_decoder::learned_key() {
  std::string read;
  std::vector<host::input_event> taken;
  std::size_t best = 0;
  key best_key{};
  const auto extends = [&] {
    return std::any_of(learned_.begin(), learned_.end(), [&](const learned_sequence& l) {
      return l.bytes.size() > read.size() && l.bytes.starts_with(read);
    });
  };
  // A key that is also the start of a longer one is that key unless the
  // longer one's bytes are already there.
  while (extends() && (best < read.size() || best == 0 || byte_waiting())) {
    const host::input_event e = pull(read.empty() ? lone_escape_wait_ms : sequence_wait_ms);
    if (e.kind == host::input_kind::timeout) {
      if (read.empty()) return character_key(escape);
      taken.push_back(e);
      break;
    }
    if (e.kind != host::input_kind::byte) return event_key(e);
    taken.push_back(e);
    read.push_back(static_cast<char>(e.byte));
    for (const learned_sequence& l : learned_) {
      if (l.bytes == read) {
        best = read.size();
        best_key = l.meaning;
      }
    }
  }
  const std::size_t used = best;
  for (std::size_t i = taken.size(); i > used; --i) pending_.push_front(taken[i - 1]);
  if (best == 0) return std::nullopt;
  // The entry's F3 with a modifier has the form of a cursor report of row 1.
  if (looks_like_cursor_report(read.substr(0, best)) && host::take_late_report()) {
    return named_key(key_name::unknown);
  }
  return best_key;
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
      hold(b);  // not part of a sequence: it starts the next key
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
    for (const numbered_entry& entry : numbered_keys()) {
      if (entry.number != first) continue;
      std::uint8_t m = entry.modifiers | modifiers_of_parameter(second);
      if (final == '^') m |= modifier::ctrl;
      if (final == '$') m |= modifier::shift;
      if (final == '@') m |= modifier::ctrl | modifier::shift;
      return from_entry(entry.name, entry.function, m);
    }
    return named_key(key_name::unknown);
  }
  // A cursor report whose wait ran out, come among the keys at last: the
  // answer it is, never F3 with a modifier.
  if (final == 'R' && parameters.find(';') != std::string::npos && host::take_late_report()) {
    return named_key(key_name::unknown);
  }
  for (const final_entry& entry : csi_final_keys()) {
    if (entry.final != final) continue;
    // xterm writes ESC[1;5D; some terminals leave out the 1 and send ESC[5D.
    const int parameter = second != 0 ? second : first;
    if (second != 0 && first > 1) return named_key(key_name::unknown);
    return from_entry(entry.name, entry.function,
                      entry.modifiers | modifiers_of_parameter(parameter));
  }
  return named_key(key_name::unknown);
}

// A terminal's answer string, up to its ESC \ (or BEL): swallowed whole.
key key_decoder::answer_string() {
  constexpr std::size_t longest = 256;
  bool after_escape = false;
  for (std::size_t read = 0; read < longest; ++read) {
    const host::input_event e = pull(sequence_wait_ms);
    if (e.kind == host::input_kind::timeout) break;
    if (e.kind != host::input_kind::byte) return event_key(e);
    if (e.byte == 0x07 || (after_escape && e.byte == '\\')) break;
    after_escape = e.byte == escape;
  }
  return named_key(key_name::unknown);
}

key key_decoder::linux_function_key() {
  const host::input_event e = pull(sequence_wait_ms);
  if (e.kind == host::input_kind::timeout) return named_key(key_name::unknown);
  if (e.kind != host::input_kind::byte) return event_key(e);
  if (e.byte >= 'A' && e.byte <= 'E')
    return function_key(static_cast<std::uint8_t>(e.byte - 'A' + 1));
  if (e.byte < 0x20 || e.byte > 0x7E) hold(e.byte);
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
    hold(final);
    return named_key(key_name::unknown);
  }
  for (const final_entry& entry : ss3_final_keys()) {
    if (entry.final == static_cast<char>(final)) {
      return from_entry(entry.name, entry.function,
                        entry.modifiers | modifiers_of_parameter(parameter));
    }
  }
  const std::uint8_t keypad = keypad_character(final);
  if (keypad != 0 && parameter == 0) return character_key(keypad);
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
      hold(e.byte);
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

// Outside UTF-8 the locale's character set tells what the bytes are; in the
// C locale no byte of 128 or more is a character. Bytes that are none are
// refused together, but the last one read is the start of the next key.
key key_decoder::locale_key(std::uint8_t lead) {
  std::string bytes(1, static_cast<char>(lead));
  for (;;) {
    char32_t c = 0;
    const int length = port_.locale_character(bytes, c);
    if (length > 0) {
      const int code = code_of(c);
      if (code <= 0) return named_key(key_name::refused);
      return {key_name::glyph, static_cast<std::uint8_t>(code), modifier::none, 0, 0};
    }
    if (length == 0) {
      if (bytes.size() > 1) hold(static_cast<std::uint8_t>(bytes.back()));
      return named_key(key_name::refused);
    }
    const host::input_event e = pull(sequence_wait_ms);
    if (e.kind == host::input_kind::timeout) return named_key(key_name::refused);
    if (e.kind != host::input_kind::byte) return event_key(e);
    bytes.push_back(static_cast<char>(e.byte));
  }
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
