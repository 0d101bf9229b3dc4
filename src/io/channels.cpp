#include "io/channels.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "console/screen/output.h"
#include "console/screen/screen.h"
#include "io/failure_points.h"
#include "io/file_channel.h"
#include "io/file_names.h"
#include "io/file_replacement.h"
#include "io/printer_channel.h"
#include "io/system_errors.h"
#include "lifecycle/ends.h"
#include "ports/file_system.h"
#include "ports/ports.h"

namespace verbanum {

namespace {

constexpr std::size_t disk_buffer_size = 512;
constexpr std::size_t longest_line = 32766;
constexpr unsigned char carriage_return = 0x0D;
constexpr unsigned char line_feed = 0x0A;
constexpr unsigned char end_of_file_byte = 0x1A;
constexpr int end_of_file = -1;

host::file_system& files() {
  return host::files();
}

std::map<int, channel> open_channels;
int selected_input = 0;

bool valid_number(int number) {
  return number >= 1 && number <= 255;
}

channel* find_channel(int number) {
  const auto found = open_channels.find(number);
  return found == open_channels.end() ? nullptr : &found->second;
}

// Gives the handle back and forgets the channel without writing anything
// more; a replacement not yet in place is thrown away, so the file keeps
// its old contents.
void release_channel(int number) {
  channel* c = find_channel(number);
  if (c == nullptr) return;
  if (c->handle >= 0 && !c->on_kept_handle) files().close(c->handle);
  if (c->replacing) abandon_replacement(c->replacement);
  open_channels.erase(number);
}

int number_of(const channel& c) {
  for (const auto& [number, candidate] : open_channels) {
    if (&candidate == &c) return number;
  }
  return 0;
}

// Sends the bytes held in one request; any failure ends the channel first,
// so the end of the run does not meet the same failure again.
void write_out(channel& c) {
  if (c.held == 0) return;
  const host::file_result result = c.replacing
                                       ? write_replacement(c.replacement, c.buffer.data(), c.held)
                                       : files().write(c.handle, c.buffer.data(), c.held);
  if (!result.failed() && static_cast<std::size_t>(result.value) == c.held) {
    c.held = 0;
    return;
  }
  const bool device = c.device;
  const std::string name = c.name;
  release_channel(number_of(c));
  if (result.failed()) {
    raise_system_error(file_request::transfer, result.error, device, io_point::failed_write, name);
  }
  raise_error(device ? error::device_io_error : error::disk_full, io_point::short_write,
              cause_of(name, "a write was cut short (no room left)"));
}

// The next byte, or end_of_file. A 0x1A on a disk file is not taken: it
// stays the next byte and nothing behind it is ever read.
int read_byte(channel& c) {
  if (c.end_of_file_mark) return end_of_file;
  if (c.next == c.held) {
    const host::file_result result =
        c.on_kept_handle ? files().read_at(c.handle, c.position, c.buffer.data(), c.buffer.size())
                         : files().read(c.handle, c.buffer.data(), c.buffer.size());
    c.position += result.failed() ? 0 : result.value;
    if (result.failed()) {
      raise_system_error(file_request::transfer, result.error, c.device, io_point::read_bytes,
                         c.name);
    }
    c.held = static_cast<std::size_t>(result.value);
    c.next = 0;
    if (c.held == 0) {
      c.end_of_file_mark = true;
      return end_of_file;
    }
  }
  const unsigned char byte = c.buffer[c.next];
  if (byte == end_of_file_byte && !c.device) {
    c.end_of_file_mark = true;
    return end_of_file;
  }
  ++c.next;
  return byte;
}

// The byte just read becomes the next one again.
void put_back(channel& c) {
  --c.next;
}

// The replacement takes the file's place once the channel is released, so
// that a failure on the way is met only once.
void finish_channel(int number) {
  channel& c = open_channels.at(number);
  file_replacement replacement = std::move(c.replacement);
  const bool keep = c.keeps_lock;
  std::string full_name = std::move(c.full_name);
  open_channels.erase(number);
  const kept_lock kept = finish_replacement(replacement, keep);
  if (kept.handle >= 0) held_span() = {std::move(full_name), kept};
}

void close_channel(int number) {
  channel* c = find_channel(number);
  if (c == nullptr) return;
  if (c->mode == channel_mode::writing) {
    write_out(*c);
    if (c->replacing) {
      finish_channel(number);
      return;
    }
  }
  const int handle = c->handle;
  const bool device = c->device;
  const std::string name = c->name;
  const bool kept = c->on_kept_handle;
  c->handle = -1;
  open_channels.erase(number);
  if (kept) return;
  const host::file_result result = files().close(handle);
  if (result.failed()) {
    raise_system_error(file_request::transfer, result.error, device, io_point::close_handle, name);
  }
}

}  // namespace

// A 0x1A is never written: read back from a disk file it would end the line
// and everything behind it.
void channel::put_char(unsigned char c) {
  if (c == end_of_file_byte) return;
  if (held == buffer.size()) write_out(*this);
  buffer[held++] = c;
  if (c == carriage_return) {
    column = 0;
  } else if (c >= 32) {
    ++column;
  }
}

void channel::end_statement() {
  if (device) write_out(*this);
}

void start_file_services() {
  register_end_routine(close_all_channels);
}

void open_channel(std::string_view name, int number, channel_mode mode) {
  if (!valid_number(number)) {
    raise_error(error::bad_file_name_or_number, io_point::bad_open_number,
                "channel " + std::to_string(number) + ": no such channel number");
  }
  if (name.empty()) {
    raise_error(error::bad_file_name_or_number, io_point::empty_name, "an empty file name");
  }
  std::string full_name = full_name_of(name);
  // A span ends at the read-back of its file; nothing else opens a file
  // under another run's nose.
  if (held_span().lock.handle >= 0 &&
      (mode == channel_mode::writing || held_span().full_name != full_name)) {
    let_go_of_kept_lock();
  }
  if (find_channel(number) != nullptr) {
    raise_error(error::file_already_open, io_point::channel_already_open,
                "channel " + std::to_string(number) + ": already open");
  }
  const std::string path(name);
  channel c;
  c.mode = mode;
  c.name = path;
  c.full_name = std::move(full_name);
  c.buffer.resize(disk_buffer_size);
  if (mode == channel_mode::reading) {
    open_file_for_reading(path, c);
  } else {
    for (const auto& [other, open] : open_channels) {
      if (open.full_name == c.full_name) {
        raise_error(error::file_already_open, io_point::file_open_elsewhere,
                    cause_of(name, "open on another channel"));
      }
    }
    open_file_for_writing(path, c);
  }
  open_channels.emplace(number, std::move(c));
}

void close_channels(std::initializer_list<int> numbers) {
  if (numbers.size() == 0) {
    while (!open_channels.empty()) close_channel(open_channels.begin()->first);
    return;
  }
  for (int number : numbers) close_channel(number);
}

void close_all_channels() {
  // Every channel is closed even when one of them fails; the first failure
  // is reported once all are done.
  bool failed = false;
  fatal_error first{};
  while (!open_channels.empty()) {
    try {
      close_channel(open_channels.begin()->first);
    } catch (const fatal_error& e) {
      if (!failed) first = e;
      failed = true;
    }
  }
  let_go_of_kept_lock();
  // The folder kept open between stores goes with the last channel.
  if (host::files_installed()) files().let_go_of_directory();
  try {
    close_printer_channel();
  } catch (const fatal_error& e) {
    if (!failed) first = e;
    failed = true;
  }
  if (failed) raise_error(first.number, first.where, first.cause);
}

void keep_lock_until_read_back(int number) {
  if (channel* c = find_channel(number)) c->keeps_lock = true;
}

void let_go_of_kept_lock() {
  if (held_span().lock.handle >= 0) files().close(held_span().lock.handle);
  held_span() = {};
}

void select_input_channel(int number) {
  selected_input = number;
}

text read_channel_line() {
  const int number = selected_input;
  selected_input = 0;
  channel* c = valid_number(number) ? find_channel(number) : nullptr;
  if (c == nullptr) {
    raise_error(error::bad_file_name_or_number, io_point::bad_input_channel,
                "channel " + std::to_string(number) + ": not open");
  }
  if (c->mode == channel_mode::writing) {
    raise_error(error::input_past_end_of_file, io_point::input_from_writing_channel,
                cause_of(c->name, "open for writing, not reading"));
  }
  int byte = read_byte(*c);
  if (byte == end_of_file) {
    raise_error(error::input_past_end_of_file, io_point::input_past_end,
                cause_of(c->name, "the file holds no line"));
  }
  text line;
  // CR LF ends the line, and so does a LF alone, as in a file made with
  // echo or a Linux editor.
  for (; byte != end_of_file && byte != line_feed; byte = read_byte(*c)) {
    if (byte == carriage_return) {
      const int following = read_byte(*c);
      if (following != end_of_file && following != line_feed) put_back(*c);
      break;
    }
    if (byte == 0) continue;
    if (line.size() == longest_line) {
      raise_error(error::illegal_function_call, io_point::line_too_long,
                  cause_of(c->name, "a line longer than 32,766 characters"));
    }
    line.push_back(static_cast<unsigned char>(byte));
  }
  return line;
}

void select_output_channel(int number) {
  channel* c = valid_number(number) ? find_channel(number) : nullptr;
  if (c == nullptr) {
    raise_error(error::bad_file_name_or_number, io_point::bad_output_channel,
                "channel " + std::to_string(number) + ": not open");
  }
  if (c->mode == channel_mode::reading) {
    raise_error(error::bad_file_mode, io_point::output_to_reading_channel,
                cause_of(c->name, "open for reading, not writing"));
  }
  select_destination(*c);
}

void select_printer() {
  select_destination(printer_channel());
}

}  // namespace verbanum
