// The key decoder and the line editor over arbitrary input bytes. Byte 0
// chooses the settings (terminal or redirected input, UTF-8, the erase
// character, the screen's size); byte 1 is a marker in the rest: alone it is
// a gap in the input, followed by 'i' or 't' it is SIGINT or SIGTERM, by 'w'
// and one more byte a resize of the window to the size that byte chooses.
//
// First the editor's model is driven key by key as an entry drives it, each
// change checked: the line never longer than 255 characters and without NUL,
// the cursor within it, and nothing changed before the position the change
// names for redrawing, nor beyond what it names as removed. Then the same
// input goes through keyboard entry on the host double as a terminal, entry
// after entry until it runs out, with the echo drawn on the screen model.
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "console/entry/key_decoder.h"
#include "console/entry/keyboard_entry.h"
#include "console/entry/line_editor.h"
#include "console/screen/screen.h"
#include "lifecycle/ends.h"
#include "lifecycle/fatal.h"
#include "support/host_double.h"

namespace {

using namespace verbanum;

struct screen_size {
  int rows;
  int columns;
};

constexpr screen_size screen_sizes[] = {{25, 80}, {2, 1}, {3, 7}, {24, 132}};

struct settings {
  bool terminal;
  bool utf8;
  std::uint8_t erase;
  screen_size size;
  int start_column;
};

// A start column that is even stands also for a terminal of its own: keys of
// its terminfo entry that begin one another or one of the fixed forms, and
// no cursor addressing, so that its screen may hold no escape byte.
bool own_terminal(const settings& s) {
  return s.start_column % 2 == 0;
}

void give_own_keys(testing::keyboard_double& keyboard) {
  keyboard.terminfo = {{"kcub1",
                        "\x1b"
                        "D"},
                       {"kf1",
                        "\x1b"
                        "DD"},
                       {"kdch1", "\x1b[P"},
                       {"kf2", "\x1bp\r"},
                       {"kich1", "\x1bO"},
                       {"kbs", "\x1b\x1b"}};
}

settings settings_of(std::uint8_t b) {
  return {(b & 1) == 0, (b & 2) == 0, (b & 4) != 0 ? std::uint8_t{0x08} : std::uint8_t{0x7F},
          screen_sizes[(b >> 3) & 3], 1 + (b >> 5)};
}

// The sizes the script's resizes give the window, in order.
std::deque<screen_size> resizes;

void script(testing::keyboard_double& keyboard, std::string_view bytes, char marker) {
  resizes.clear();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != marker) {
      keyboard.type(bytes.substr(i, 1));
      continue;
    }
    const char next = i + 1 < bytes.size() ? bytes[i + 1] : '\0';
    if (next == 'w' && i + 2 < bytes.size()) {
      const auto choice = static_cast<std::uint8_t>(bytes[i + 2]);
      resizes.push_back(choice < 128 ? screen_sizes[choice & 3]
                                     : screen_size{2 + (choice & 7), 1 + ((choice >> 3) & 15)});
      keyboard.signal(SIGWINCH);
      i += 2;
    } else if (next == 'i' || next == 't') {
      keyboard.signal(next == 'i' ? SIGINT : SIGTERM);
      ++i;
    } else {
      keyboard.pause();
    }
  }
}

void check_line(const entry_line& line) {
  if (line.chars.size() > line_limit) std::abort();
  if (line.cursor > line.chars.size()) std::abort();
  if (line.chars.find('\0') != std::string::npos) std::abort();
  if (!line.typed_ahead.empty()) std::abort();
}

// What the echo redraws from `change` must be all that changed: the line
// before first_changed as it was, and the old line no longer than the new
// one plus the blanks written over its end.
void check_change(const std::string& before, const entry_line& after, const edit_result& change) {
  check_line(after);
  if (change.first_changed == edit_result::unchanged) {
    if (after.chars != before) std::abort();
    return;
  }
  if (change.first_changed > before.size()) std::abort();
  if (after.chars.compare(0, change.first_changed, before, 0, change.first_changed) != 0) {
    std::abort();
  }
  if (before.size() > after.chars.size() + change.removed) std::abort();
}

// Drives the model as an entry does, entry after entry, until the input ends.
void drive_model(const settings& s, std::string_view bytes, char marker) {
  testing::keyboard_double keyboard;
  keyboard.terminal = s.terminal;
  if (own_terminal(s)) give_own_keys(keyboard);
  script(keyboard, bytes, marker);
  key_decoder decoder(keyboard, {s.terminal, s.erase, s.utf8});
  entry_line line;
  std::optional<key> held;
  for (;;) {
    key k;
    if (held) {
      k = *held;
      held.reset();
    } else {
      k = decoder.next_key();
    }
    if (k.name == key_name::end_of_input) return;
    const edit_action action = action_of(k);
    if (action == edit_action::place) {
      line.typed_ahead.push_back(static_cast<char>(k.code));
      while (line.typed_ahead.size() < typed_ahead_limit &&
             (!s.terminal || decoder.key_waiting())) {
        const key more = decoder.next_key();
        if (action_of(more) != edit_action::place) {
          held = more;
          break;
        }
        line.typed_ahead.push_back(static_cast<char>(more.code));
      }
      if (line.typed_ahead.size() > typed_ahead_limit) std::abort();
      const std::string before = line.chars;
      const edit_result change = place_typed_ahead(line);
      check_change(before, line, change);
      continue;
    }
    if (k.name == key_name::terminate || action == edit_action::break_entry ||
        action == edit_action::enter) {
      // The entry ends; the next one starts with an empty line.
      line = entry_line{};
      continue;
    }
    const std::string before = line.chars;
    const edit_result change = edit_line(line, action);
    check_change(before, line, change);
  }
}

// Keyboard entry on the doubles, with a text field, until the input ends.
void drive_entries(const settings& s, std::string_view bytes, char marker) {
  // The doubles are let go with this input, once they have put out the
  // screen: the next input's model finds no host of a run that has ended.
  testing::host_double host;
  host.keyboard.terminal = s.terminal;
  host.keyboard.erase = s.erase;
  host.display.utf8 = s.utf8;
  host.display.dimensions = {s.size.rows, s.size.columns};
  host.display.start_cursor = {true, 1, s.start_column};
  if (own_terminal(s)) {
    give_own_keys(host.keyboard);
    host.display.addressing = false;
  }
  host.install();
  start_keyboard_decoder();
  script(host.keyboard, bytes, marker);
  host.keyboard.on_signal = [&host](int signal) {
    if (signal != SIGWINCH || resizes.empty()) return;
    host.display.dimensions = {resizes.front().rows, resizes.front().columns};
    resizes.pop_front();
  };
  text words;
  for (;;) {
    try {
      keyboard_entry({"", true, {{field_kind::words, nullptr, &words}}});
    } catch (const fatal_error& e) {
      if (e.number != error::input_past_end_of_file) std::abort();
      return;
    } catch (const break_request&) {
      continue;
    } catch (const signal_end_request&) {
      continue;
    }
    if (words.view().size() > line_limit) std::abort();
    const screen_position at = screen_cursor();
    if (at.row < 1 || at.row > screen_height() || at.column < 1 || at.column > screen_width() + 1) {
      std::abort();
    }
    if (own_terminal(s) && host.display.terminal_bytes.find('\x1b') != std::string::npos) {
      std::abort();
    }
    host.display.terminal_bytes.clear();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const settings s = settings_of(data[0]);
  const char marker = static_cast<char>(data[1]);
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  drive_model(s, bytes, marker);
  drive_entries(s, bytes, marker);
  return 0;
}
