#include "lifecycle/command_line.h"

#include <string_view>

#ifndef VERBANUM_VERSION
#error "VERBANUM_VERSION comes from the project's version in CMake"
#endif

namespace verbanum {

namespace {

constexpr std::string_view usage_line = "usage: verbanum [--help | --version]";

constexpr std::string_view help_text =
    "Usage: verbanum\n"
    "Keep a register of serial numbers for short words.\n"
    "\n"
    "The program asks for everything it needs: type a word one letter per entry,\n"
    "close it with !, and file its serial under a record number. The register is\n"
    "SERIAL.DAT in the current directory; it must exist and hold one line.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0    the orderly end\n"
    "  1    the program's signal watch could not be set up\n"
    "  2    a wrong command line\n"
    "  130  a break (Ctrl-C at an entry)\n"
    "  255  no floating-point support\n"
    "  any other: the number of the fatal error reported (53 File not found)\n"
    "\n"
    "See verbanum(1) for the dialogue, the keys and every error.\n";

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

command_line_answer refusal(const std::string& reason) {
  return {"verbanum: " + reason + " (" + std::string(usage_line) + ")\n", true, usage_error_status};
}

}  // namespace

const char* program_version() {
  return VERBANUM_VERSION;
}

std::optional<command_line_answer> answer_command_line(int argc, const char* const argv[]) {
  if (argc <= 1) return std::nullopt;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument != "--help" && argument != "--version") {
      return refusal("unknown argument '" + shown(argument) + "'");
    }
  }
  if (argc > 2) return refusal("too many arguments");
  if (std::string_view(argv[1]) == "--help")
    return command_line_answer{std::string(help_text), false, 0};
  return command_line_answer{"verbanum " + std::string(program_version()) + "\n", false, 0};
}

}  // namespace verbanum
