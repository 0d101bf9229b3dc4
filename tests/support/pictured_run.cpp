#include "support/pictured_run.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace verbanum::testing {

namespace {

// The glyph table: red blocks at row 1 column 1 and row 7 column 11, the
// printable ASCII characters on rows 2 to 5, 30 to a row (a window of 30
// columns holds them), row 6 blank.
constexpr int glyphs_per_row = 30;
std::string glyph_table_commands(const std::string& go_file) {
  std::string table = "\\033[H\\033[2J\\033[31m\\342\\226\\210\\033[0m\\r\\n";
  for (int c = 0x21; c <= 0x7e; ++c) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", c);
    table += octal;
    if ((c - 0x21) % glyphs_per_row == glyphs_per_row - 1) table += "\\r\\n";
  }
  table += "\\033[7;11H\\033[31m\\342\\226\\210\\033[0m\\033[?25l";
  // The picture is taken while the shell waits; then the screen is cleared.
  return "printf '" + table + "'; while [ ! -e '" + go_file +
         "' ]; do sleep 0.05; done; printf '\\033[?25h\\033[H\\033[2J\\033[3J'; ";
}

bool red(const unsigned char* rgb) {
  return rgb[0] > 150 && rgb[1] < 100 && rgb[2] < 100;
}

std::pair<std::string, std::string> key_of(std::string_view bytes) {
  static const std::pair<std::string_view, std::string_view> keys[] = {
      {"\x1b[D", "Left"},    {"\x1b[C", "Right"},   {"\x1b[H", "Home"}, {"\x1b[F", "End"},
      {"\x1b[2~", "Insert"}, {"\x1b[3~", "Delete"}, {"\r", "Return"},   {"\x7f", "BackSpace"}};
  for (const auto& [sequence, name] : keys) {
    if (bytes.starts_with(sequence)) return {std::string(sequence), std::string(name)};
  }
  return {};
}

// The glyph whose pixels `pixels` are, or nearly are: an emulator may draw a
// glyph a little differently in another column (VTE places them on a finer
// grid than its cells). 0 when none is near.
char nearest(const std::map<std::string, char>& glyphs, const std::string& pixels) {
  const auto exact = glyphs.find(pixels);
  if (exact != glyphs.end()) return exact->second;
  long best = -1;
  char found = 0;
  for (const auto& [known, c] : glyphs) {
    if (known.size() != pixels.size()) continue;
    long distance = 0;
    for (std::size_t i = 0; i < known.size(); ++i) {
      distance += std::abs(static_cast<int>(static_cast<unsigned char>(known[i])) -
                           static_cast<int>(static_cast<unsigned char>(pixels[i])));
    }
    if (best < 0 || distance < best) {
      best = distance;
      found = c;
    }
  }
  // Near: on average within 10 of 255 per colour channel.
  return best >= 0 && best <= static_cast<long>(pixels.size()) * 10 ? found : 0;
}

}  // namespace

void pictured_run::launch_pictured(std::vector<std::string> command,
                                   const std::string& window_class) {
  const std::string go = scratch() + "/go";
  const std::string line = glyph_table_commands(go) + command_line();
  if (command.back() == "-x") {
    // One string that the emulator splits as a shell would.
    std::string quoted = "sh -c '";
    for (const char c : line) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command.push_back(quoted + "'");
  } else {
    command.push_back(line);
  }
  if (!launch(command, window_class)) return;
  picture p;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!(take(p) && calibrate(p))) {
    if (std::chrono::steady_clock::now() > until) {
      cannot("the emulator's window shows no glyph table to read its pictures by");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const auto [width, height] = window_pixels();
  extra_width_ = width - started_as().columns * cell_width_;
  extra_height_ = height - started_as().rows * cell_height_;
  std::filesystem::create_directories(go);
}

bool pictured_run::take(picture& p) const {
  const std::string ppm =
      display().run({"sh", "-c", "xwd -silent -id " + window() + " | convert xwd:- ppm:-"});
  std::istringstream in(ppm);
  // The header's words, with comments (the window's name) between them.
  std::vector<std::string> header;
  while (header.size() < 4 && in >> std::ws) {
    if (in.peek() == '#') {
      std::string comment;
      std::getline(in, comment);
      continue;
    }
    std::string word;
    in >> word;
    header.push_back(word);
  }
  if (header.size() < 4 || header[0] != "P6") return false;
  p.width = std::stoi(header[1]);
  p.height = std::stoi(header[2]);
  in.get();
  const auto size = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 3;
  p.pixels.assign(size, '\0');
  return static_cast<bool>(in.read(p.pixels.data(), static_cast<std::streamsize>(size)));
}

// The pixels of the cell's lines `first_line` to `first_line + lines - 1`.
std::string pictured_run::cell(const picture& p, int row, int column, int first_line,
                               int lines) const {
  std::string pixels;
  const int x = left_ + (column - 1) * cell_width_;
  const int y = top_ + (row - 1) * cell_height_ + first_line;
  if (x + cell_width_ > p.width || y + lines > p.height) return pixels;
  for (int line = 0; line < lines; ++line) {
    const auto at = (static_cast<std::size_t>(y + line) * static_cast<std::size_t>(p.width) +
                     static_cast<std::size_t>(x)) *
                    3;
    pixels.append(p.pixels, at, static_cast<std::size_t>(cell_width_) * 3);
  }
  return pixels;
}

bool pictured_run::calibrate(const picture& p) {
  // The red pixels: the first block's top left corner, and the second's, six
  // rows and ten columns further, give the grid (a block glyph need not
  // fill its cell, but it stands in the same place in every cell).
  std::vector<std::pair<int, int>> found;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const auto at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) +
                       static_cast<std::size_t>(x)) *
                      3;
      if (red(reinterpret_cast<const unsigned char*>(p.pixels.data()) + at))
        found.emplace_back(x, y);
    }
  }
  if (found.empty()) return false;
  const int middle = (found.front().second + found.back().second) / 2;
  int first_x = p.width, second_x = p.width, second_y = p.height;
  for (const auto& [x, y] : found) {
    if (y <= middle) first_x = std::min(first_x, x);
    if (y > middle) {
      second_x = std::min(second_x, x);
      second_y = std::min(second_y, y);
    }
  }
  const int first_y = found.front().second;
  if (second_y == p.height || (second_x - first_x) % 10 != 0 || (second_y - first_y) % 6 != 0) {
    return false;
  }
  left_ = first_x;
  top_ = first_y;
  cell_width_ = (second_x - first_x) / 10;
  cell_height_ = (second_y - first_y) / 6;
  if (cell_width_ <= 0 || cell_height_ <= 0) return false;
  glyphs_.clear();
  tops_.clear();
  const int top_lines = cell_height_ - std::max(2, cell_height_ / 5);
  const auto learn = [&](int row, int column, char c) {
    glyphs_.emplace(cell(p, row, column, 0, cell_height_), c);
    tops_.emplace(cell(p, row, column, 0, top_lines), c);
  };
  learn(6, 1, ' ');  // a blank first: a blank under the cursor is read as one
  for (int c = 0x21; c <= 0x7e; ++c) {
    const int index = c - 0x21;
    learn(2 + index / glyphs_per_row, 1 + index % glyphs_per_row, static_cast<char>(c));
  }
  return glyphs_.size() > 90;
}

std::pair<int, int> pictured_run::window_pixels() const {
  std::istringstream shape(display().run({"xdotool", "getwindowgeometry", "--shell", window()}));
  int width = 0, height = 0;
  for (std::string line; std::getline(shape, line);) {
    if (line.starts_with("WIDTH=")) width = std::stoi(line.substr(6));
    if (line.starts_with("HEIGHT=")) height = std::stoi(line.substr(7));
  }
  return {width, height};
}

void pictured_run::type(std::string_view bytes) {
  std::vector<std::string> keys;
  while (!bytes.empty()) {
    const auto [sequence, name] = key_of(bytes);
    if (!name.empty()) {
      keys.push_back(name);
      bytes.remove_prefix(sequence.size());
      continue;
    }
    // Letters and digits have key names of their own.
    if (bytes.front() == ' ') {
      keys.emplace_back("space");
    } else if (bytes.front() == '!') {
      keys.emplace_back("exclam");
    } else {
      keys.emplace_back(1, bytes.front());
    }
    bytes.remove_prefix(1);
  }
  press(keys);
}

void pictured_run::resize(int rows, int columns) {
  display().run({"xdotool", "windowsize", window(),
                 std::to_string(columns * cell_width_ + extra_width_),
                 std::to_string(rows * cell_height_ + extra_height_)});
}

std::optional<emulator_screen> pictured_run::read() {
  picture p;
  if (cell_width_ == 0 || !take(p)) return std::nullopt;
  emulator_screen s;
  const auto [width, height] = window_pixels();
  s.columns = (width - extra_width_) / cell_width_;
  s.window_rows = (height - extra_height_) / cell_height_;
  const int top_lines = cell_height_ - std::max(2, cell_height_ / 5);
  for (int row = 1; row <= s.window_rows; ++row) {
    std::string text;
    for (int column = 1; column <= s.columns; ++column) {
      const std::string pixels = cell(p, row, column, 0, cell_height_);
      const char whole = nearest(glyphs_, pixels);
      if (whole != 0) {
        text += whole;
        continue;
      }
      const char top =
          nearest(tops_, pixels.substr(0, pixels.size() * static_cast<std::size_t>(top_lines) /
                                              static_cast<std::size_t>(cell_height_)));
      text += top != 0 ? top : '#';
      if (top != 0 && s.cursor_row == 0) {
        s.cursor_row = row;
        s.cursor_column = column;
      }
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    s.rows.push_back(text);
    s.continues.push_back(false);
  }
  return s;
}

}  // namespace verbanum::testing
