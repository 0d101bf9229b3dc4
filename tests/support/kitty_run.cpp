// kitty, read back and driven by its remote control: JSON commands on a unix
// socket of the test's own (get-text, send-text, resize-os-window, ls).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <thread>

#include "support/emulator_run.h"

namespace verbanum::testing {

namespace {

std::string json_string(std::string_view text) {
  static const char digits[] = "0123456789abcdef";
  std::string q = "\"";
  for (const char c : text) {
    // Unsigned, because where char is signed a byte from 0x80 up would be negative and pass for a
    // control below 0x20.
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      q += '\\';
      q += c;
    } else if (b < 0x20 || b == 0x7f) {
      q += "\\u00";
      q += digits[b >> 4];
      q += digits[b & 15];
    } else {
      q += c;
    }
  }
  return q + "\"";
}

// Covers codes up to 0xFFFF, all that four hex digits can give: 0x2588 becomes the bytes E2 96 88.
void append_utf8(std::string& to, unsigned code) {
  if (code < 0x80) {
    to += static_cast<char>(code);
  } else if (code < 0x800) {
    to += static_cast<char>(0xC0 | (code >> 6));
    to += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    to += static_cast<char>(0xE0 | (code >> 12));
    to += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    to += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The string value of `key` in a JSON reply (no surrogate pairs needed here).
std::string json_value(const std::string& reply, const std::string& key) {
  // The first match counts, and the colon must follow the key's closing quote directly. An absent
  // key gives an empty string, as does an empty reply.
  std::size_t at = reply.find("\"" + key + "\":");
  if (at == std::string::npos) return {};
  // The 3 are the key's two quotes and the colon; the next quote after them opens the value.
  at = reply.find('"', at + key.size() + 3);
  std::string value;
  for (++at; at < reply.size() && reply[at] != '"'; ++at) {
    if (reply[at] != '\\') {
      value += reply[at];
      continue;
    }
    const char e = reply[++at];
    switch (e) {
      case 'n':
        value += '\n';
        break;
      case 'r':
        value += '\r';
        break;
      case 't':
        value += '\t';
        break;
      case 'b':
        value += '\b';
        break;
      case 'f':
        value += '\f';
        break;
      case 'u':
        append_utf8(value, static_cast<unsigned>(std::stoul(reply.substr(at + 1, 4), nullptr, 16)));
        // Stops on the last hex digit; the loop's own step moves past it.
        at += 4;
        break;
      default:
        // An escaped quote, backslash or slash stands for itself.
        value += e;
    }
  }
  return value;
}

class kitty_run final : public emulator_run {
 public:
  explicit kitty_run(const emulator_start& start) : emulator_run(start) {
    // The base class may already have found a reason to skip; then nothing is launched.
    if (!skip_reason().empty()) return;
    if (!on_path("kitty")) {
      cannot("kitty is not installed");
      return;
    }
    socket_ = scratch() + "/kitty.socket";
    const std::string window_class = "verbanum-kitty";
    // No configuration of the machine's; the window as the test asks it.
    launch({"kitty",
            "--config",
            "NONE",
            "--class",
            window_class,
            "--listen-on",
            "unix:" + socket_,
            "-o",
            "allow_remote_control=yes",
            "-o",
            "initial_window_width=" + std::to_string(start.columns) + "c",
            "-o",
            "initial_window_height=" + std::to_string(start.rows) + "c",
            "-o",
            "remember_window_size=no",
            "-o",
            "enable_audio_bell=no",
            "-o",
            "linux_display_server=x11",
            "sh",
            "-c",
            command_line()},
           window_class);
    // Without a window manager kitty may take a size of its own at first.
    if (skip_reason().empty()) resize(start.rows, start.columns);
  }

  void type(std::string_view bytes) override {
    // The "text:" prefix tells kitty that the data is the text itself and not base64.
    command("send-text", "\"data\":" + json_string("text:" + std::string(bytes)));
  }

  void resize(int rows, int columns) override {
    command("resize-os-window",
            "\"action\":\"resize\",\"unit\":\"cells\",\"width\":" + std::to_string(columns) +
                ",\"height\":" + std::to_string(rows));
  }

  std::optional<emulator_screen> read() override {
    // The listing is JSON packed in a JSON string, so the outer escapes are undone here before the
    // pattern looks for plain quotes.
    const std::string listing = json_value(command("ls", ""), "data");
    const std::string all = json_value(
        command("get-text", "\"extent\":\"all\",\"cursor\":true,\"wrap_markers\":true"), "data");
    static const std::regex size_in_list(R"("columns": (\d+),[\s\S]*?"lines": (\d+))");
    std::smatch size;
    // Without a text or a size, as when kitty does not answer, there is no screen to report.
    if (all.empty() || !std::regex_search(listing, size, size_in_list)) return std::nullopt;
    emulator_screen s;
    s.columns = std::stoi(size[1]);
    s.window_rows = std::stoi(size[2]);
    // The cursor's place and look follow the text as controls.
    const std::size_t controls = all.rfind("\x1b[?25");
    // With no cursor control found, `controls` is npos: the whole reply is text and the cursor
    // fields keep their defaults.
    std::string text = all.substr(0, controls);
    static const std::regex place(R"(\x1b\[(\d+);(\d+)H)");
    std::smatch at;
    // Named, since the matches in `at` point into this string.
    const std::string tail = controls == std::string::npos ? "" : all.substr(controls);
    if (std::regex_search(tail, at, place)) {
      s.cursor_row = std::stoi(at[1]);
      s.cursor_column = std::stoi(at[2]);
    }
    // With wrap markers every row ends with CR; a LF after it ends the line
    // there, anything else goes on with the line in the next row.
    std::string row;
    // True only straight after a CR. "ab\rcd\r\n" gives the row "ab", which continues, and the row
    // "cd", which does not.
    bool after_row_end = false;
    for (const char c : text) {
      if (c == '\r' || (c == '\n' && !after_row_end)) {
        end_row(s, row);
      } else if (c == '\n') {
        // There is an entry to change, because the CR just before has added one.
        s.continues.back() = false;
      } else {
        row += c;
      }
      after_row_end = c == '\r';
    }
    if (!row.empty()) end_row(s, row);
    // No row follows the last one, so it cannot continue.
    if (!s.continues.empty()) s.continues.back() = false;
    // Blank rows fill up a short text. A text with scrollback may hold more rows than the window,
    // and these stay.
    while (static_cast<int>(s.rows.size()) < s.window_rows) {
      s.rows.emplace_back();
      s.continues.push_back(false);
    }
    return s;
  }

 private:
  // Adds to `rows` and `continues` together, so both keep the same length. The row counts as
  // continuing until a LF in read() takes that back.
  static void end_row(emulator_screen& s, std::string& row) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    s.rows.push_back(row);
    s.continues.push_back(true);
    row.clear();
  }

  // One command on a connection of its own; the reply, empty when none.
  // Commands that change something are sent without waiting for one.
  std::string command(const std::string& name, const std::string& payload) {
    // For other commands the caller gets an empty string at once, perhaps before kitty has acted.
    const bool answered = name == "get-text" || name == "ls";
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte less than the field holds, so the zeroed address keeps its end mark.
    std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const std::string request =
          "\x1bP@kitty-cmd{\"cmd\":\"" + name +
          "\",\"version\":[0,26,5],\"no_response\":" + (answered ? "false" : "true") +
          ",\"payload\":{" + payload + "}}\x1b\\";
      if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size()) &&
          answered) {
        // Limits each single read to three seconds, not the reply as a whole.
        timeval wait{3, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char block[65536];
        while (reply.size() < 2 || reply.compare(reply.size() - 2, 2, "\x1b\\") != 0) {
          const ssize_t n = ::read(fd, block, sizeof block);
          // On a time-out, an error or a closed connection, what has arrived so far is returned.
          if (n <= 0) break;
          reply.append(block, static_cast<std::size_t>(n));
        }
      }
    }
    close(fd);
    return reply;
  }

  // Set before the launch, which passes it to kitty; command() connects to the same path.
  std::string socket_;
};

}  // namespace

// Gives an object even where kitty cannot run; its skip_reason() then tells why.
std::unique_ptr<emulator_run> start_kitty(const emulator_start& start) {
  return std::make_unique<kitty_run>(start);
}

}  // namespace verbanum::testing
