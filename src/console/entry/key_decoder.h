#pragma once
// Turns the bytes of standard input into keys. On a terminal: the escape
// sequences of xterm, VTE, tmux/screen, rxvt and the Linux console, and those
// that the terminfo entry of the terminal in use names, a lone Esc, the erase
// character and the characters of the locale's character set. Redirected:
// every byte is the key with that code, and a line feed not after a carriage
// return ends the line.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/entry/keys.h"
#include "ports/ports.h"

namespace verbanum {

// How long a lone Esc waits for a following byte before it is the Esc key.
inline constexpr int lone_escape_wait_ms = 50;
// How long the rest of a sequence (or of a UTF-8 character) may take.
inline constexpr int sequence_wait_ms = 200;

struct decoder_settings {
  bool terminal;       // standard input is a terminal
  std::uint8_t erase;  // the terminal's erase character
  bool utf8;           // the terminal sends UTF-8; else the port reads the locale's set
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
  // A sequence of the terminal's entry, its Esc left off, and its key.
  struct learned_sequence {
    std::string bytes;
    key meaning;
  };

  host::input_event pull(int timeout_ms);
  void hold(std::uint8_t byte);
  bool byte_waiting();
  key terminal_key(std::uint8_t byte);
  key redirected_key(std::uint8_t byte);
  key escape_key();
  std::optional<key> learned_key();
  key csi_key();
  key ss3_key();
  key linux_function_key();
  key answer_string();
  key utf8_key(std::uint8_t lead);
  key locale_key(std::uint8_t lead);

  host::keyboard_port& port_;
  decoder_settings settings_;
  std::vector<learned_sequence> learned_;
  // Input read that belongs to the next keys: bytes, and the time limit a
  // sequence ran into, in the order they came.
  std::deque<host::input_event> pending_;
  bool resized_ = false;           // a resize came in the middle of a key
  bool after_alt_escape_ = false;  // reading the key that an Alt Esc comes before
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
