/*
 * Stands in for the host's keyboard and display, so that a test can script input and collect
 * output. Bytes, pauses and signals wait in one queue, which read_input() takes from the front in
 * the order they were added; install() puts the doubles in place and the destructor withdraws
 * them.
 */
#include "support/host_double.h"

#include <csignal>

#include "console/screen/screen.h"

namespace verbanum::testing {

void keyboard_double::type(std::string_view bytes) {
  for (char c : bytes) script_.push_back({item_kind::byte, static_cast<unsigned char>(c)});
}

void keyboard_double::type_keys(std::initializer_list<std::string_view> keys) {
  for (std::string_view k : keys) {
    type(k);
    // The pause lets a timed read after the key run out, so a lone escape byte is not joined to
    // the next key.
    pause();
  }
}

void keyboard_double::pause() {
  script_.push_back({item_kind::pause, 0});
}

void keyboard_double::signal(int number) {
  script_.push_back({item_kind::signal, number});
}

host::input_event keyboard_double::read_input(int timeout_ms) {
  for (;;) {
    if (script_.empty()) {
      // Nothing more will come: a wait with a limit runs out, one without
      // would wait for ever, which the script ends as the end of the input.
      if (timeout_ms >= 0) return {host::input_kind::timeout, 0, 0};
      return {host::input_kind::end_of_input, 0, 0};
    }
    const item next = script_.front();
    script_.pop_front();
    switch (next.kind) {
      case item_kind::byte:
        return {host::input_kind::byte, static_cast<unsigned char>(next.value), 0};
      case item_kind::pause:
        if (timeout_ms >= 0) return {host::input_kind::timeout, 0, 0};
        // A read without a limit outlasts the pause, which is used up, and goes on to the next
        // item.
        break;
      case item_kind::signal:
        if (on_signal) on_signal(next.value);
        if (next.value == SIGINT) return {host::input_kind::interrupt, 0, next.value};
        if (next.value == SIGWINCH) return {host::input_kind::resize, 0, next.value};
        return {host::input_kind::terminate, 0, next.value};
    }
  }
}

bool keyboard_double::input_waiting() {
  return !script_.empty() && script_.front().kind == item_kind::byte;
}

// Stops at the first pause or signal: with "ab", a pause and "c" queued, the pause and "c" stay.
// The call is counted even when nothing is dropped.
void keyboard_double::discard_input() {
  ++discards;
  while (input_waiting()) script_.pop_front();
}

std::string keyboard_double::terminal_key_sequence(const std::string& capability) {
  const auto found = terminfo.find(capability);
  return found == terminfo.end() ? std::string() : found->second;
}

int keyboard_double::locale_character(std::string_view bytes, char32_t& character) {
  if (!latin1 || bytes.empty()) return 0;
  character = static_cast<unsigned char>(bytes.front());
  return 1;
}

void display_double::write_terminal(std::string_view bytes) {
  terminal_bytes.append(bytes);
  if (on_terminal) on_terminal(bytes);
}

void host_double::install() {
  host::install({&display, &keyboard, nullptr, nullptr, &system});
  start_screen();
}

// The doubles go with it: a later use of them stops the test at once.
host_double::~host_double() {
  // Flushed while the doubles are still installed, so this must stay ahead of let_go().
  flush_screen();
  host::let_go({&display, &keyboard, nullptr, nullptr, &system});
}

}  // namespace verbanum::testing
