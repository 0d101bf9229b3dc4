// Field reading for keyboard entries.
//
// Failure points (segment console):
//   0x0110  a number field's value rounds to infinity as a single   6 Overflow
#include "console/entry/field_reader.h"

#include "console/numbers/number_reader.h"

namespace verbanum {

namespace {

constexpr failure_point single_overflow_point{segment::console, 0x0110};

bool field_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

void skip_blanks(std::string_view line, std::size_t& pos) {
  while (pos < line.size() && field_blank(line[pos])) ++pos;
}

std::string read_words(std::string_view line, std::size_t& pos) {
  skip_blanks(line, pos);
  if (pos < line.size() && line[pos] == '"') {
    const std::size_t start = pos + 1;
    const std::size_t close = line.find('"', start);
    if (close == std::string_view::npos) {
      pos = line.size();
      return std::string(line.substr(start));
    }
    pos = close + 1;
    return std::string(line.substr(start, close - start));
  }
  const std::size_t start = pos;
  std::size_t end = line.find(',', start);
  if (end == std::string_view::npos) end = line.size();
  pos = end;
  // Only blanks are trimmed; a tab at the end stays part of the text.
  while (end > start && line[end - 1] == ' ') --end;
  return std::string(line.substr(start, end - start));
}

}  // namespace

field_values read_fields(std::string_view line, std::span<const field_kind> kinds) {
  field_values values;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i] == field_kind::number) {
      values.numbers.push_back(round_to_single(read_number(line, pos), single_overflow_point));
    } else {
      values.words.push_back(read_words(line, pos));
    }
    skip_blanks(line, pos);
    const bool last = i + 1 == kinds.size();
    if (last ? pos != line.size() : (pos == line.size() || line[pos] != ',')) {
      values.redo = true;
      return values;
    }
    if (!last) ++pos;
  }
  return values;
}

}  // namespace verbanum
