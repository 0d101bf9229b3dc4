#include "lifecycle/command_line.h"

#include <string_view>

#ifndef VERBANUM_VERSION
#error "VERBANUM_VERSION comes from the project's version in CMake"
#endif

namespace verbanum {

namespace {

constexpr std::string_view usage_line = "usage: verbanum [-h | --help | --version]";

constexpr std::string_view help_text =
    "Usage: verbanum\n"
    "Keep a register of serial numbers for short words.\n"
    "\n"
    "The program asks for everything it needs: type a word one letter per entry,\n"
    "close it with !, and file its serial under a record number. The register is\n"
    "SERIAL.DAT in the current directory; it must exist and hold one line. Make a\n"
    "first one with:  printf '4,\"XYZ!\",908988\\r\\n' > SERIAL.DAT\n"
    "\n"
    "  -h, --help show this help and exit\n"
    "  --version  show the version and the licence and exit\n"
    "\n"
    "Exit status:\n"
    "  0    the orderly end\n"
    "  1    the system gave the program no pipe or timer at start (too many open\n"
    "       files or processes: close some and try again), or this answer could\n"
    "       not be written\n"
    "  2    a wrong command line\n"
    "  130  a break (Ctrl-C at an entry)\n"
    "  255  no floating-point support\n"
    "  61, 57  the screen output could not be written (61 a full disk)\n"
    "  any other: the number of the fatal error reported (53 File not found)\n"
    "\n"
    "See verbanum(1) for the dialogue, the keys and every message.\n";

// The year and the holders, as LICENSE has them.
constexpr std::string_view copyright = "2026 The VERBANUM developers";

constexpr std::string_view licence_notice =
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// An argument shown back in the one line of the refusal: a control character
// in it must not break the line or reach the terminal as a control.
std::string shown(std::string_view argument) {
  std::string text;
  for (const char c : argument) {
    const auto code = static_cast<unsigned char>(c);
    text.push_back(code < 0x20 || code == 0x7F ? '?' : c);
  }
  return text;
}

command_line_answer refusal(std::string_view argument) {
  return {
      "verbanum: unexpected argument '" + shown(argument) + "' (" + std::string(usage_line) + ")\n",
      true, usage_error_status, "usage"};
}

}  // namespace

const char* program_version() {
  return VERBANUM_VERSION;
}

// The program takes no arguments but one --help or one --version: every
// other command line is refused the same way, at its first argument that
// cannot stand where it is.
std::optional<command_line_answer> answer_command_line(int argc, const char* const argv[]) {
  // "--" ends the options; with nothing after it the command line is empty.
  if (argc <= 1 || (argc == 2 && std::string_view(argv[1]) == "--")) return std::nullopt;
  const std::string_view first = argv[1];
  const bool help = first == "--help" || first == "-h";
  if (!help && first != "--version") return refusal(first);
  if (argc > 2) return refusal(argv[2]);
  if (help) return command_line_answer{std::string(help_text), false, 0, "help"};
  // GNU style: the version, the copyright, the licence.
  return command_line_answer{"verbanum " + std::string(program_version()) + "\nCopyright (C) " +
                                 std::string(copyright) + "\n" + std::string(licence_notice),
                             false, 0, "version"};
}

std::string answer_not_written(const command_line_answer& answer, std::string_view reason) {
  return "verbanum: cannot write the " + std::string(answer.subject) + ": " + std::string(reason) +
         "\n";
}

}  // namespace verbanum
