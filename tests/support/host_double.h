#pragma once
// A host double for the keyboard and the display: scripted input bytes,
// pauses and signals; the bytes the terminal and standard output receive.
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

#include "ports/ports.h"

namespace verbanum::testing {

class terminal_emulator;

class keyboard_double final : public host::keyboard_port {
 public:
  bool terminal = true;
  unsigned char erase = 0x7F;
  int discards = 0;
  // Called as a signal of the script is read, e.g. to give the display the
  // size a SIGWINCH tells of.
  std::function<void(int)> on_signal;

  // Bytes that arrive at once.
  void type(std::string_view bytes);
  // Keys that arrive one at a time, each followed by a gap, as an operator
  // types them: each is handled before the next is read.
  void type_keys(std::initializer_list<std::string_view> keys);
  // A gap in the input: a read with a time limit runs out here.
  void pause();
  void signal(int number);

  bool input_is_terminal() override { return terminal; }
  bool start() override { return true; }
  void restore() override {}
  unsigned char erase_character() override { return erase; }
  host::input_event read_input(int timeout_ms) override;
  bool input_waiting() override;
  void discard_input() override;
  // The signal a host would note while the program is away from a key wait.
  int noted = 0;
  int noted_signal() override { return noted; }
  // The key capabilities of the terminal's terminfo entry, by name.
  std::map<std::string, std::string> terminfo;
  std::string terminal_key_sequence(const std::string& capability) override;
  // Outside UTF-8: true reads bytes as ISO 8859-1, false as the C locale.
  bool latin1 = false;
  int locale_character(std::string_view bytes, char32_t& character) override;

 private:
  enum class item_kind { byte, pause, signal };
  struct item {
    item_kind kind;
    int value;
  };
  std::deque<item> script_;
};

class display_double final : public host::display_port {
 public:
  bool terminal = true;
  bool utf8 = true;
  host::terminal_size dimensions{25, 80};
  host::cursor_report start_cursor{true, 1, 1};
  std::string terminal_bytes;  // everything the terminal received
  std::string output_bytes;    // everything redirected standard output received
  // Called with every write to the terminal, e.g. to feed an emulator.
  std::function<void(std::string_view)> on_terminal;

  // The terminal becomes `screen`: its size, and every write shown on it.
  void show_on(terminal_emulator& screen);

  bool output_is_terminal() override { return terminal; }
  host::terminal_size size() override { return dimensions; }
  bool utf8_locale() override { return utf8; }
  void write_terminal(std::string_view bytes) override;
  void write_output(std::string_view bytes) override { output_bytes.append(bytes); }
  // The answers to the next questions in turn; start_cursor once none is left.
  std::deque<host::cursor_report> reports;
  host::cursor_report ask_cursor(int) override {
    if (reports.empty()) return start_cursor;
    const host::cursor_report next = reports.front();
    reports.pop_front();
    return next;
  }
  // False: a terminal without cursor addressing, such as TERM=dumb.
  bool addressing = true;
  bool cursor_addressing() override { return addressing; }
  host::entry_controls entry_controls;
  host::entry_controls controls() override { return entry_controls; }
  bool c1_controls = true;
  bool locale_c1_controls() override { return c1_controls; }
  // The control capabilities of the terminal's terminfo entry, by name.
  std::map<std::string, std::string> terminfo;
  std::string terminal_control(const std::string& capability) override {
    const auto found = terminfo.find(capability);
    return found == terminfo.end() ? std::string() : found->second;
  }
};

struct exit_requested {
  int status;
};

class system_double final : public host::system_port {
 public:
  host::calendar_date today() override { return {1994, 3, 7}; }
  void pause_briefly(int) override {}
  [[noreturn]] void exit_process(int status) override { throw exit_requested{status}; }
  [[noreturn]] void end_by_signal(int signal) override { throw exit_requested{-signal}; }
};

// The three doubles installed as the host, with the screen started on them.
struct host_double {
  keyboard_double keyboard;
  display_double display;
  system_double system;

  // Installs the doubles and starts the screen with the settings made so far.
  void install();
  // Sends what the screen still holds to these doubles.
  ~host_double();
};

}  // namespace verbanum::testing
