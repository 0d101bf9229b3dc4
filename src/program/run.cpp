#include "program/run.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "console/entry/key_decoder.h"
#include "console/screen/output.h"
#include "console/screen/screen.h"
#include "io/channels.h"
#include "lifecycle/ends.h"
#include "lifecycle/fatal.h"
#include "lifecycle/text.h"
#include "ports/ports.h"

namespace verbanum {

namespace {

constexpr std::string_view module_name = "VERBANUM";
constexpr int key_wait_pause_ms = 250;

bool console_redirected = false;
int current_error = 0;

// The terminal's settings, autowrap, scrolling region, colours and cursor as
// the program found them.
void give_terminal_back() {
  flush_screen();
  restore_screen();
  host::display().flush();
  host::keyboard().restore();
}

// What the screen holds goes out, the echo on the terminal ahead of the
// redirected output, so that tee's copy of a typed line follows its line end.
void flush_everything() {
  flush_screen();
  host::display().flush();
}

[[noreturn]] void leave(int status) {
  give_terminal_back();
  host::exit_process(status);
}

// Where the run would succeed, output that was lost is its failure: one line
// on standard error, and the status of a full disk or of any other error.
[[noreturn]] void leave_orderly() {
  give_terminal_back();
  const int lost = host::display().output_error();
  if (lost == 0) host::exit_process(0);
  std::string line = "verbanum: cannot write the screen output: ";
  line.append(std::strerror(lost));
  line.append("\n");
  host::display().write_error(line);
  const bool full = lost == ENOSPC || lost == EDQUOT || lost == EFBIG;
  host::exit_process(full ? error::disk_full : error::device_io_error);
}

[[noreturn]] void short_report(std::string_view message, int status) {
  std::string report = "\r\n";
  report.append(message);
  report.append("\r\n");
  host::display().write_output(report);
  host::exit_process(status);
}

std::string failure_address(failure_point where) {
  char address[10];
  std::snprintf(address, sizeof address, "%04X:%04X", where.segment, where.offset);
  return address;
}

// Waits for one key, neither shown nor examined. The keys typed before the
// message are dropped; the first one pressed after it ends the wait, even
// during the pause. It is taken whole, every byte of its sequence or of its
// character, and nothing after it: the rest of an arrow key must not become
// the shell's next command line. A terminating signal still ends the run by
// that signal; a resized window takes its new size and the wait goes on.
void key_wait() {
  if (console_redirected || current_error == 0) return;
  flush_screen();
  host::display().flush();
  host::keyboard().discard_input();
  // Nor does the decoder keep bytes it read ahead of the message.
  start_keyboard_decoder();
  plain_output("\r\nHit any key to return to system");
  flush_screen();
  host::display().flush();
  host::system().pause_briefly(key_wait_pause_ms);
  for (;;) {
    const key pressed = keyboard_decoder().next_key();
    // A signal sent to the waiting program (SIGINT too: the break key typed
    // here is a key) ends the run by that signal.
    if (pressed.name == key_name::terminate || pressed.name == key_name::interrupt) {
      end_screen_line();
      give_terminal_back();
      host::end_process_by_signal(pressed.name == key_name::interrupt ? SIGINT : pressed.signal);
    }
    if (pressed.name == key_name::stop) {
      stop_screen(pressed.signal);
      continue;
    }
    if (pressed.name == key_name::continued) {
      // The message again, below whatever the shell wrote meanwhile.
      take_screen_again();
      end_screen_line();
      plain_output("Hit any key to return to system");
      flush_screen();
      continue;
    }
    if (pressed.name != key_name::resize) break;
    resize_screen();
    flush_screen();
  }
  host::keyboard().keys_done();
  plain_output("\r\n");
}

// A Unix user looks on standard error: one line with the message and its
// cause, beside the report on the screen, or below it once the terminal is
// given back where standard error is the screen.
void name_the_cause(const fatal_error& failure) {
  std::string line = "verbanum: ";
  line.append(error_message(failure.number));
  if (!failure.cause.empty()) {
    line.append(": ");
    line.append(failure.cause);
  }
  line.append("\n");
  host::display().write_error(line);
}

[[noreturn]] void report_fatal(const fatal_error& failure) {
  current_error = failure.number;
  std::string report = "\r\n";
  report.append(error_message(failure.number));
  report.append(" in module ");
  report.append(module_name);
  report.append(" at address ");
  report.append(failure_address(failure.where));
  report.append("\r\n");
  plain_output(report);
  // What the run wrote is out before the end routines, which may take long.
  flush_everything();
  // On the screen's terminal, or the terminal of the echo, the line follows
  // the terminal given back, on a line of its own before the shell's next
  // words.
  const bool after_the_terminal =
      host::display().error_on_screen() || host::display().error_on_echo();
  if (!after_the_terminal) name_the_cause(failure);
  run_end_routines();
  key_wait();
  give_terminal_back();
  if (after_the_terminal) name_the_cause(failure);
  host::exit_process(failure.number);
}

// The keys typed ahead are dropped by the key wait, before its message; a
// run with no key wait leaves them to the shell.
[[noreturn]] void report_break() {
  current_error = -1;
  plain_output("*Break*");
  flush_everything();
  run_end_routines();
  key_wait();
  // Without a key wait to end it, the line is ended here, as at a terminal.
  if (console_redirected) {
    if (screen_redirected()) {
      plain_output("\r\n");
    } else {
      end_screen_line();
    }
  }
  leave(break_exit_status);
}

// A printer still open (a report cut short) is closed here, so a failure of
// that close is still the run's fatal error.
[[noreturn]] void finish_orderly() {
  flush_everything();
  if (const std::optional<fatal_error> failure = run_end_routines()) report_fatal(*failure);
  leave_orderly();
}

[[noreturn]] void finish_by_signal(int signal) {
  flush_everything();
  try {
    run_end_routines();
  } catch (const signal_end_request&) {
    // A second signal during the end changes nothing: the run ends by the first.
  }
  end_screen_line();
  give_terminal_back();
  host::end_process_by_signal(signal);
}

void start_up() {
  // The arithmetic of the serials and of the number reader needs a 64-bit significand.
  if (std::numeric_limits<long double>::digits != 64) {
    host::display().write_output("\r\nrun-time error R6002\r\n- floating point not loaded\r\n");
    host::exit_process(floating_point_failure_status);
  }
  console_redirected =
      !host::keyboard().input_is_terminal() || !host::display().output_is_terminal();
  if (!host::keyboard().start()) {
    short_report("Error during run-time initialization", start_up_failure_status);
  }
  start_screen();
  start_output();
  start_keyboard_decoder();
  start_file_services();
  set_text_store_capacity(text_store_capacity);
}

}  // namespace

void run_program(void (*dialogue_loop)()) {
  try {
    try {
      start_up();
      dialogue_loop();
      finish_orderly();
    } catch (const fatal_error& failure) {
      report_fatal(failure);
    } catch (const entry_error& failure) {
      // Only keyboard entry holds the hook, and it takes every such error.
      report_fatal({failure.number, {segment::lifecycle, 0x0200}, failure.cause});
    } catch (const break_request&) {
      report_break();
    } catch (const orderly_end_request&) {
      finish_orderly();
    } catch (const signal_end_request& request) {
      finish_by_signal(request.signal);
    }
  } catch (const fatal_error& failure) {
    // Raised while a report was being written: report it and end.
    try {
      report_fatal(failure);
    } catch (const signal_end_request& request) {
      finish_by_signal(request.signal);
    }
  } catch (const signal_end_request& request) {
    // A signal that cut an end short.
    finish_by_signal(request.signal);
  }
}

}  // namespace verbanum
