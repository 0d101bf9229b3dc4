// Interim keyboard entry; replaced by the line editor and the field reader.
#include "console/keyboard_entry.h"

#include <string>

#include "console/number_reader.h"
#include "console/screen.h"
#include "host/ports.h"
#include "lifecycle/ends.h"

namespace verbanum {

namespace {

std::string read_line() {
  std::string line;
  bool after_cr = false;
  for (;;) {
    // Flushed before each wait, so that the prompt and the last echoed character are visible while
    // the program blocks.
    flush_screen();
    const host::input_event e = host::keyboard().read_input(-1);
    // Raised even when characters have already been collected; a line counts only once CR or LF
    // ends it.
    if (e.kind == host::input_kind::end_of_input) {
      raise_error(error::input_past_end_of_file, {segment::console, 0x0800});
    }
    if (e.kind == host::input_kind::interrupt) break_run();
    if (e.kind == host::input_kind::terminate) end_by_signal(e.signal);
    if (e.kind != host::input_kind::byte) continue;
    if (e.byte == '\n' && after_cr) {
      after_cr = false;
      continue;
    }
    after_cr = false;
    if (e.byte == '\r' || e.byte == '\n') {
      after_cr = e.byte == '\r';
      return line;
    }
    // Ctrl-C can also arrive as a plain byte, and then ends the run just as the interrupt event
    // does.
    if (e.byte == 3) break_run();
    line.push_back(static_cast<char>(e.byte));
    // Echoes byte by byte only on a real screen; with redirected output keyboard_entry writes the
    // finished line in one piece.
    if (!screen_redirected()) screen().put_char(e.byte);
  }
}

}  // namespace

// `fields` must hold at least one entry, because front() of an empty vector is undefined.
void keyboard_entry(const entry_request& request) {
  for (;;) {
    screen().put_text(request.prompt);
    if (request.question_mark) screen().put_text("? ");
    const std::string line = read_line();
    if (screen_redirected()) screen().put_text(line);
    screen().end_line();
    const entry_field& field = request.fields.front();
    if (field.kind == field_kind::words) {
      // Only blanks at the two ends are dropped: "  a b " gives "a b", and a line of blanks gives
      // an empty text.
      std::string_view t = line;
      while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
      while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
      *field.words = text(t);
      return;
    }
    std::size_t pos = 0;
    const double v = read_number(line, pos);
    *field.number = static_cast<float>(v);
    return;
  }
}

}  // namespace verbanum
