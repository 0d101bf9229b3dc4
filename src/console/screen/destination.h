#pragma once
// Where an output statement puts its characters: the screen, a file channel or
// the printer channel.
#include <string_view>

namespace verbanum {

inline constexpr int unlimited_width = 255;

class destination {
 public:
  virtual ~destination() = default;
  virtual void put_char(unsigned char c) = 0;
  virtual void put_text(std::string_view chars) {
    for (char c : chars) put_char(static_cast<unsigned char>(c));
  }
  virtual void end_line() = 0;
  // Position on the current line, from 0.
  virtual int current_column() const = 0;
  // 255 means unlimited: no line is ever broken for width.
  virtual int line_width() const = 0;
  // Runs when the statement's line_end item is done.
  virtual void end_statement() {}
};

}  // namespace verbanum
