// Drives the screen on a real terminal for the terminal tests: each argument
// is one step, its bytes in hex, so that any code can be sent.
//   text:<z|j|e>:<hex>    a text item with next_zone, join or line_end
//   single:<z|j|e>:<n>    a number item of kind single; double: likewise
//   put:<hex>             the bytes as one text on the screen
//   char:<hex>            the bytes one at a time on the screen
//   echo:<hex>            the bytes on the display, redirected or not
//   plain:<hex>           the bytes through the plain character output
//   look:<h|u|b>          cursor hidden, underline or half block
//   move:<row>:<column>   the cursor to a place in the text window
//   bell                  the bell
//   key                   draw, then wait for one key; a resized window is
//                         painted anew while it waits
//   report                write the cursor and the current column to standard error
// The screen is drawn and given back at the end.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/screen/output.h"
#include "console/screen/screen.h"
#include "host/posix_terminal.h"

namespace {

using namespace verbanum;

std::string bytes_of(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

separator separator_of(char c) {
  return c == 'z' ? separator::next_zone : c == 'j' ? separator::join : separator::line_end;
}

void run_step(std::string_view step) {
  const std::size_t colon = step.find(':');
  const std::string_view name = step.substr(0, colon);
  const std::string_view rest = colon == std::string_view::npos ? "" : step.substr(colon + 1);
  if (name == "text") {
    print_text_item(bytes_of(rest.substr(2)), separator_of(rest[0]));
  } else if (name == "single") {
    print_single_item(std::strtof(std::string(rest.substr(2)).c_str(), nullptr),
                      separator_of(rest[0]));
  } else if (name == "double") {
    print_double_item(std::strtod(std::string(rest.substr(2)).c_str(), nullptr),
                      separator_of(rest[0]));
  } else if (name == "put") {
    screen().put_text(bytes_of(rest));
  } else if (name == "char") {
    for (char c : bytes_of(rest)) screen().put_char(static_cast<unsigned char>(c));
  } else if (name == "echo") {
    display_echo().put_text(bytes_of(rest));
  } else if (name == "plain") {
    plain_output(bytes_of(rest));
  } else if (name == "look") {
    set_cursor_look(rest == "u"   ? cursor_look::underline
                    : rest == "b" ? cursor_look::half_block
                                  : cursor_look::hidden);
  } else if (name == "move") {
    const std::size_t sep = rest.find(':');
    move_screen_cursor({std::stoi(std::string(rest.substr(0, sep))),
                        std::stoi(std::string(rest.substr(sep + 1)))});
  } else if (name == "bell") {
    ring_bell();
  } else if (name == "key") {
    flush_screen();
    while (host::keyboard().read_input(-1).kind == host::input_kind::resize) {
      resize_screen();
      flush_screen();
    }
  } else if (name == "report") {
    const screen_position at = screen_cursor();
    std::fprintf(stderr, "cursor %d %d column %d scrolls %ld\n", at.row, at.column,
                 screen().current_column(), screen_scroll_count());
  }
}

}  // namespace

int main(int argc, char** argv) {
  host::install({&host::posix_display_port(), &host::posix_keyboard_port(), nullptr, nullptr,
                 &host::posix_system_port()});
  host::keyboard().start();
  start_screen();
  for (int i = 1; i < argc; ++i) run_step(argv[i]);
  flush_screen();
  restore_screen();
  host::keyboard().restore();
  return 0;
}
