#pragma once
// Turns the bytes of standard input into keys. On a terminal: the escape
// sequences of xterm, VTE, tmux/screen, rxvt and the Linux console, a lone
// Esc, the erase character and UTF-8. Redirected: every byte is the key with
// that code, and a line feed not after a carriage return ends the line.
#include <cstdint>
#include <memory>
#include <optional>

#include "console/entry/keys.h"
#include "host/ports.h"

namespace verbanum {

// How long a lone Esc waits for a following byte before it is the Esc key.
inline constexpr int lone_escape_wait_ms = 50;
// How long the rest of a sequence (or of a UTF-8 character) may take.
inline constexpr int sequence_wait_ms = 200;

struct decoder_settings {
  bool terminal;       // standard input is a terminal
  std::uint8_t erase;  // the terminal's erase character
  bool utf8;           // the terminal sends UTF-8
};

class key_decoder {
 public:
  key_decoder(host::keyboard_port& port, decoder_settings settings);

  host::keyboard_port& port() const { return port_; }

  // Waits for the next key. Signals, a resized window and the end of input
  // come as keys too.
  key next_key();
  // Whether a key can be had without waiting.
  bool key_waiting();

 private:
  host::input_event pull(int timeout_ms);
  key terminal_key(std::uint8_t byte);
  key redirected_key(std::uint8_t byte);
  key escape_key();
  key csi_key();
  key ss3_key();
  key linux_function_key();
  key utf8_key(std::uint8_t lead);
  key eight_bit_key(std::uint8_t byte);

  host::keyboard_port& port_;
  decoder_settings settings_;
  std::optional<std::uint8_t> held_;  // a byte read that starts the next key
  bool resized_ = false;              // a resize came in the middle of a key
  bool after_carriage_return_ = false;
};

// The decoder of the installed keyboard port. It lives from entry to entry,
// since a line end or a sequence may be split across two of them; a newly
// installed port gets a new decoder.
key_decoder& keyboard_decoder();
// Start-up: the first entry of a run gets a new decoder, holding nothing of
// what an earlier run left half read.
void start_keyboard_decoder();

}  // namespace verbanum
