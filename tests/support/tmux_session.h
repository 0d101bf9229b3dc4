#pragma once
// A program run in a detached tmux session of its own (a private server on a
// socket in a scratch folder), for what a terminal that rewraps its lines on a
// resize makes of the screen. The server is ended by its pid with the object.
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/terminal_harness.h"

namespace verbanum::testing {

class tmux_session {
 public:
  // Starts `binary` with its working folder `directory` in a window of
  // `rows` x `columns` (no status line: the pane is the whole window).
  tmux_session(int rows, int columns, const std::string& directory,
               const std::string& binary = VERBANUM_BINARY);
  // The same, run by a shell that first writes `before` (the shell's own
  // lines) and after the program's end runs the shell command `after`.
  tmux_session(int rows, int columns, const std::string& directory, const std::string& binary,
               const std::string& before, const std::string& after);
  // The same with the shell and the program run inside GNU screen (a
  // session of its own), which tmux shows: screen is the terminal the
  // program talks to. No command runs after the program there.
  struct in_gnu_screen {};
  tmux_session(int rows, int columns, const std::string& directory, const std::string& binary,
               const std::string& before, in_gnu_screen);
  // Whether GNU screen can be run here at all.
  static bool screen_available();
  // An interactive shell with job control (bash, its prompt "$ ") in
  // `directory`, where the test types command lines that run `binary`.
  struct with_shell {};
  tmux_session(int rows, int columns, const std::string& directory, const std::string& binary,
               with_shell);
  // A tmux format of the pane ("#{wrap_flag}"), as tmux gives it.
  std::string pane_format(const std::string& format);
  ~tmux_session();
  tmux_session(const tmux_session&) = delete;
  tmux_session& operator=(const tmux_session&) = delete;

  // Whether tmux can be run here at all.
  static bool available();
  bool started() const { return server_ > 0; }

  // The bytes go to the program as typed input.
  void type(std::string_view bytes);
  // The window takes a new size; tmux rewraps its lines and sends SIGWINCH.
  void resize(int rows, int columns);
  // The pane's rows, trailing blanks removed, as many as the window has.
  std::vector<std::string> rows();
  // The pane's history and then its rows: everything tmux keeps.
  std::vector<std::string> history_and_rows();
  // Sends a signal to the program (not to the shell that runs it).
  void signal(int number);
  // The program's process (not the shell that runs it), 0 when gone.
  pid_t program();
  // The window takes a new size, and the program has answered it and waits
  // for keys again.
  bool resize_and_settle(int rows, int columns, int timeout_ms = 10000);
  cursor_position cursor();
  // Polls the pane until `condition` holds or `timeout_ms` passes.
  bool wait_until(const std::function<bool()>& condition, int timeout_ms = 10000);
  std::string dump();

 private:
  std::string run(const std::vector<std::string>& arguments);
  bool all_output_shown(pid_t target, int timeout_ms);

  void start(int rows, int columns, const std::string& directory, const std::string& command);

  std::string folder_;  // the socket and the configuration
  std::string binary_;
  std::string directory_;
  bool in_screen_ = false;
  int settles_ = 0;  // the titles that told a resize's output was all shown
  bool in_shell_ = false;
  std::string socket_;
  pid_t server_ = -1;
  int rows_;
};

}  // namespace verbanum::testing
