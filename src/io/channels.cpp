// Interim channels over stdio; replaced by the channel layer over the host's files.
#include "io/channels.h"

#include <cstdio>

#include "console/output.h"
#include "lifecycle/ends.h"

namespace verbanum {

namespace {

FILE* open_file = nullptr;
channel_mode open_mode = channel_mode::reading;

class file_destination final : public destination {
 public:
  void put_char(unsigned char c) override {
    std::fputc(c, open_file);
    column_ = c == '\r' ? 0 : (c >= 32 ? column_ + 1 : column_);
  }
  void end_line() override {
    put_char('\r');
    put_char('\n');
  }
  int current_column() const override { return column_; }
  int line_width() const override { return unlimited_width; }

 private:
  int column_ = 0;
};

file_destination channel_one;

}  // namespace

void start_file_services() {
  register_end_routine(close_all_channels);
}

void open_channel(std::string_view name, int, channel_mode mode) {
  open_file = std::fopen(std::string(name).c_str(), mode == channel_mode::reading ? "rb" : "wb");
  open_mode = mode;
  if (open_file == nullptr) raise_error(error::file_not_found, {segment::io, 0x10});
}

void close_channels(std::initializer_list<int>) {
  close_all_channels();
}

void close_all_channels() {
  if (open_file != nullptr) std::fclose(open_file);
  open_file = nullptr;
}

void select_input_channel(int) {}

text read_channel_line() {
  text line;
  int c = std::fgetc(open_file);
  if (c == EOF || c == 0x1A) raise_error(error::input_past_end_of_file, {segment::io, 0x20});
  while (c != EOF && c != '\r' && c != 0x1A) {
    line.push_back(static_cast<unsigned char>(c));
    c = std::fgetc(open_file);
  }
  return line;
}

void select_output_channel(int) {
  select_destination(channel_one);
}

void select_printer() {}

}  // namespace verbanum
