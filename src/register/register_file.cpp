#include "register/register_file.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "console/numbers/number_reader.h"
#include "console/numbers/number_text.h"
#include "console/screen/output.h"
#include "io/channels.h"
#include "lifecycle/ends.h"
#include "ports/file_system.h"
#include "ports/ports.h"

namespace verbanum {

namespace {
constexpr failure_point closing_number_overflow{segment::register_file, 0x0110};
constexpr failure_point record_serial_overflow{segment::register_file, 0x0120};
constexpr failure_point line_too_long{segment::register_file, 0x0130};

// Whether `chars` is one number in the written form and nothing else, and its
// value. Only the characters of that form are let through, so no suffix or
// other text can make the reading fail.
bool whole_number(std::string_view chars, double& value) {
  if (chars.empty() || chars.find_first_not_of("0123456789+-.ED") != std::string_view::npos) {
    return false;
  }
  std::size_t pos = 0;
  value = read_number(chars, pos, register_line_name);
  return pos == chars.size();
}

// 30,492: a count as the manual writes it.
std::string grouped(std::size_t count) {
  std::string digits = std::to_string(count);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// The newest part of the run history that the closing line holds: all of it
// while the line stays within closing_line_bound.
std::string_view kept_history(float record_number, std::string_view run_history) {
  // The written form leaves out the blank before a number that is not negative.
  const number_text number = format_number(record_number, number_kind::single_kind);
  std::string_view written = number.view();
  if (written.front() == ' ') written.remove_prefix(1);
  // The record number, the comma and the two quotation marks.
  const std::size_t frame = written.size() + 3;
  return run_history.substr(0, closing_line_bound - frame);
}
}  // namespace

// The shortest record number, written, leaves the most of the history in the
// line; the record number itself is read from the history's head.
std::size_t kept_history_length(std::string_view run_history) {
  return std::max(closing_line_bound - shortest_closing_frame, value_of_text_reach(run_history));
}

void put_in_front_of_history(const text& line, text& run_history) {
  const std::size_t keep = kept_history_length(line.view());
  std::size_t room = keep > line.size() ? keep - line.size() : 0;
  // A number that may run on past the line's end goes on in the history.
  if (value_of_text_reach(line.view()) == line.size()) {
    room = std::max(room, value_of_text_reach(run_history.view()));
  }
  run_history.cut_to(room);
  // A line the text store cannot hold twice, as an older version or a hand
  // edit can leave, is named with the limit at a run's start.
  const std::size_t joined = line.size() + run_history.size();
  if (joined <= text_length_limit &&
      text_store_used() + joined + text_overhead > text_store_room()) {
    raise_error(error::out_of_string_space, line_too_long,
                std::string(register_line_name) + " is too long to be read: " +
                    grouped(line.size()) + " characters, where a run can read " +
                    grouped(longest_first_line) + " at most at its start");
  }
  run_history = join_texts(line, run_history);
  run_history.cut_to(kept_history_length(run_history.view()));
}

text read_back_line() {
  open_channel(register_file_name, register_channel, channel_mode::reading);
  select_input_channel(register_channel);
  text line = read_channel_line();
  close_channels({register_channel});
  // The span of the store before it ends with its read-back.
  let_go_of_kept_lock();
  return line;
}

// The lock stays held until the read-back after the store, so that it shows
// the record just stored whoever else is storing.
void write_record_line(float record_number, const text& word, float serial) {
  open_channel(register_file_name, register_channel, channel_mode::writing);
  keep_lock_until_read_back(register_channel);
  select_output_channel(register_channel);
  begin_written_form();
  print_single_item(record_number, separator::join);
  print_text_item(word, separator::join);
  print_single_item(serial, separator::line_end);
  close_channels({register_channel});
}

void write_closing_line(float record_number, const text& run_history) {
  const std::string_view kept = kept_history(record_number, run_history.view());
  open_channel(register_file_name, register_channel, channel_mode::writing);
  select_output_channel(register_channel);
  begin_written_form();
  print_single_item(record_number, separator::join);
  print_text_item(kept, separator::line_end);
  close_channels({register_channel});
}

void write_closing_line_at_end(const text& run_history) {
  host::files().set_ending(true);
  try {
    write_closing_line(closing_record_number(run_history), run_history);
  } catch (const fatal_error&) {
    // The end goes on with the error that ended the run.
  } catch (const break_request&) {
  }
  host::files().set_ending(false);
  host::files().let_go_of_directory();
}

float closing_record_number(const text& run_history) {
  return round_to_single(value_of_text(run_history, register_line_name), closing_number_overflow,
                         register_line_name);
}

record_fields fields_of_record_line(const text& line) {
  const std::string_view chars = line.view();
  const std::size_t open_quote = chars.find(",\"");
  const std::size_t close_quote = chars.rfind("\",");
  double number = 0;
  double serial = 0;
  if (open_quote == std::string_view::npos || close_quote == std::string_view::npos ||
      close_quote < open_quote + 2 || !whole_number(chars.substr(0, open_quote), number) ||
      !whole_number(chars.substr(close_quote + 2), serial) ||
      std::isinf(static_cast<float>(serial))) {
    return {false, text(), 0};
  }
  return {true, text(chars.substr(open_quote + 2, close_quote - open_quote - 2)),
          round_to_single(serial, record_serial_overflow, register_line_name)};
}

}  // namespace verbanum
