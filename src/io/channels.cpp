#include "io/channels.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "console/screen/output.h"
#include "io/failure_points.h"
#include "io/file_replacement.h"
#include "io/printer_channel.h"
#include "io/system_errors.h"
#include "lifecycle/ends.h"
#include "ports/file_system.h"
#include "ports/ports.h"

namespace verbanum {

namespace {

constexpr std::size_t disk_buffer_size = 512;
constexpr std::size_t device_buffer_size = 1;
constexpr std::size_t longest_line = 32766;
constexpr unsigned char carriage_return = 0x0D;
constexpr unsigned char line_feed = 0x0A;
constexpr unsigned char end_of_file_byte = 0x1A;
constexpr int end_of_file = -1;

host::file_system& files() {
  return host::files();
}

struct channel final : destination {
  channel_mode mode = channel_mode::reading;
  int handle = -1;
  std::string name;  // as the program gave it, for the cause of a failure
  std::string full_name;
  std::vector<unsigned char> buffer;
  std::size_t held = 0;
  std::size_t next = 0;
  bool end_of_file_mark = false;
  int column = 0;
  bool device = false;

  // A writing channel on a disk file replaces the file whole at its close;
  // until then the file keeps its old contents (the pending truncation), and
  // no failure can leave it empty or half written.
  bool replacing = false;
  file_replacement replacement;

  void put_char(unsigned char c) override;
  void end_line() override {
    put_char(carriage_return);
    put_char(line_feed);
  }
  int current_column() const override { return column; }
  int line_width() const override { return unlimited_width; }
  void end_statement() override;
};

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
  if (c->handle >= 0) files().close(c->handle);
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

// The next byte, or end_of_file. A 0x1A on a disk file is not taken: it
// stays the next byte and nothing behind it is ever read.
int read_byte(channel& c) {
  if (c.end_of_file_mark) return end_of_file;
  if (c.next == c.held) {
    const host::file_result result = files().read(c.handle, c.buffer.data(), c.buffer.size());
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

bool refused_in_name(unsigned char c) {
  static constexpr std::string_view refused = "*?\"+,:;<=>[]|";
  return c < 32 || refused.find(static_cast<char>(c)) != std::string_view::npos;
}

std::string full_name_of(std::string_view name) {
  std::string full;
  for (char c : name) full += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  if (std::any_of(full.begin(), full.end(),
                  [](char c) { return refused_in_name(static_cast<unsigned char>(c)); })) {
    raise_error(error::bad_file_name, io_point::bad_name,
                cause_of(name, "a character that a file name cannot hold"));
  }
  if (full.front() == '/') return full;
  std::string directory;
  if (const host::file_result found = files().current_directory(directory); found.failed()) {
    raise_error(error::device_unavailable, io_point::no_current_directory,
                cause_of("the current folder", std::strerror(found.error)));
  }
  if (directory.empty() || directory.back() != '/') directory += '/';
  return directory + full;
}

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A handle that names a character device gets the device mark and bytes
// pass it unchanged.
void take_device(channel& c, const host::file_facts& facts) {
  if (facts.kind != host::file_kind::character_device) return;
  if (facts.terminal && files().set_raw_mode(c.handle).failed()) {
    files().close(c.handle);
    raise_error(error::device_io_error, io_point::raw_mode,
                cause_of(c.name, "the device cannot be set to pass bytes unchanged"));
  }
  c.device = true;
  c.buffer.resize(device_buffer_size);
}

host::file_facts examine_handle(int handle, const channel& c) {
  host::file_facts facts;
  const host::file_result result = files().examine(handle, facts);
  if (result.failed()) {
    files().close(handle);
    raise_system_error(file_request::transfer, result.error, false, io_point::examine_file, c.name);
  }
  return facts;
}

// Holding the file's lock, a handle still on the file of that name; false
// when another file has taken the name since it was opened (another run's
// copy renamed over it), the handle given back.
bool locked(int handle, const std::string& path, bool exclusive, host::file_facts& facts) {
  const host::file_result result = files().lock(handle, path, exclusive, facts);
  if (!result.failed() && result.value == 1) return true;
  files().close(handle);
  if (result.failed()) {
    raise_system_error(file_request::transfer, result.error, false, io_point::lock_file, path);
  }
  return false;
}

// A disk file is read while no other run writes it, whole, and as the name
// stands then.
void open_for_reading(const std::string& path, channel& c) {
  const host::file_result opened = files().open_for_reading(path);
  if (opened.failed()) {
    // A missing folder on the way is 76, also where a symbolic link leads
    // into one; a missing file in a folder that is there is 53.
    if (opened.error == ENOENT &&
        (!files().directory_exists(directory_of(path)) ||
         !files().directory_exists(directory_of(files().follow_links(path))))) {
      raise_error(error::path_not_found, io_point::reading_path_missing,
                  cause_of(path, "no such folder"));
    }
    raise_system_error(file_request::open_for_reading, opened.error, false,
                       io_point::open_for_reading, path);
  }
  c.handle = static_cast<int>(opened.value);
  host::file_facts facts = examine_handle(c.handle, c);
  if (facts.kind == host::file_kind::regular && !locked(c.handle, path, false, facts)) {
    // Another file has the name now: that one is read.
    c.handle = -1;
    open_for_reading(path, c);
    return;
  }
  take_device(c, facts);
}

void open_for_writing(const std::string& path, channel& c) {
  // The file itself is opened first, so that a read-only or locked file is
  // refused at the opening exactly as when it is written in place.
  bool through_link = false;
  const host::file_result opened = files().open_for_writing(path, through_link);
  if (opened.failed()) {
    if (opened.error != ENOENT) {
      raise_system_error(file_request::open_for_writing, opened.error, false,
                         io_point::open_for_writing, path);
    }
    if (!files().directory_exists(directory_of(path))) {
      raise_error(error::path_not_found, io_point::writing_path_missing,
                  cause_of(path, "no such folder"));
    }
    begin_replacement(c.replacement, path, c.full_name, through_link, -1, {});
    c.replacing = true;
    return;
  }
  const int handle = static_cast<int>(opened.value);
  host::file_facts facts = examine_handle(handle, c);
  if (facts.kind != host::file_kind::regular) {
    c.handle = handle;
    take_device(c, facts);
    return;
  }
  // Held from here until the file has its new line; another file that has
  // taken the name meanwhile is the one written.
  if (!locked(handle, path, true, facts)) {
    open_for_writing(path, c);
    return;
  }
  // No write bit for anybody: read-only for every user, root included, who
  // could open it all the same.
  if ((facts.permissions & 0222) == 0) {
    files().close(handle);
    raise_error(error::path_file_access_error, io_point::open_for_writing,
                cause_of(path, "the file is read-only (no write permission for anybody)"));
  }
  begin_replacement(c.replacement, path, c.full_name, through_link, handle, facts);
  c.replacing = true;
}

// The replacement takes the file's place once the channel is released, so
// that a failure on the way is met only once.
void finish_channel(int number) {
  file_replacement replacement = std::move(open_channels.at(number).replacement);
  open_channels.erase(number);
  finish_replacement(replacement);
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
  c->handle = -1;
  open_channels.erase(number);
  const host::file_result result = files().close(handle);
  if (result.failed()) {
    raise_system_error(file_request::transfer, result.error, device, io_point::close_handle, name);
  }
}

}  // namespace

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
    open_for_reading(path, c);
  } else {
    for (const auto& [other, open] : open_channels) {
      if (open.full_name == c.full_name) {
        raise_error(error::file_already_open, io_point::file_open_elsewhere,
                    cause_of(name, "open on another channel"));
      }
    }
    open_for_writing(path, c);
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
  try {
    close_printer_channel();
  } catch (const fatal_error& e) {
    if (!failed) first = e;
    failed = true;
  }
  if (failed) raise_error(first.number, first.where, first.cause);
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
