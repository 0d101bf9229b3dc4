// Decodes the key sequences of the terminfo entry that TERM names as the
// program's key decoder does: `terminfo-key-driver CAPABILITY...` prints one
// line per capability, its name, a tab and the keys its sequence decodes to,
// or "-" when the entry has no sequence of it that begins with Esc. Used by
// tools/check-terminfo-keys.
#include <cstdio>
#include <deque>
#include <string>

#include "console/entry/key_decoder.h"
#include "host/posix_terminal.h"

namespace {

using namespace verbanum;

// A terminal that has typed the bytes given it, all at once.
class typed_keyboard final : public host::keyboard_port {
 public:
  void type(const std::string& bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

  bool input_is_terminal() override { return true; }
  bool start() override { return true; }
  void restore() override {}
  unsigned char erase_character() override { return 0x7F; }
  host::input_event read_input(int timeout_ms) override {
    if (bytes_.empty()) {
      return {timeout_ms < 0 ? host::input_kind::end_of_input : host::input_kind::timeout, 0, 0};
    }
    const unsigned char b = bytes_.front();
    bytes_.pop_front();
    return {host::input_kind::byte, b, 0};
  }
  bool input_waiting() override { return !bytes_.empty(); }
  void discard_input() override { bytes_.clear(); }
  std::string terminal_key_sequence(const std::string& capability) override {
    return host::terminfo_string(capability);
  }

 private:
  std::deque<unsigned char> bytes_;
};

const char* name_of(key_name name) {
  switch (name) {
    case key_name::up:
      return "up";
    case key_name::down:
      return "down";
    case key_name::left:
      return "left";
    case key_name::right:
      return "right";
    case key_name::home:
      return "home";
    case key_name::end:
      return "end";
    case key_name::insert:
      return "insert";
    case key_name::del:
      return "del";
    case key_name::page_up:
      return "page_up";
    case key_name::page_down:
      return "page_down";
    case key_name::begin:
      return "begin";
    case key_name::back_tab:
      return "back_tab";
    case key_name::unknown:
      return "unknown";
    case key_name::refused:
      return "refused";
    default:
      return "other";
  }
}

std::string text_of(const key& k) {
  std::string text;
  if (k.name == key_name::character) {
    text = "char " + std::to_string(k.code);
  } else if (k.name == key_name::function) {
    text = "F" + std::to_string(k.number);
  } else {
    text = name_of(k.name);
  }
  if (k.modifiers & modifier::shift) text += "+shift";
  if (k.modifiers & modifier::alt) text += "+alt";
  if (k.modifiers & modifier::ctrl) text += "+ctrl";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  typed_keyboard keyboard;
  key_decoder decoder(keyboard, {true, 0x7F, true});
  for (int i = 1; i < argc; ++i) {
    const std::string sequence = host::terminfo_string(argv[i]);
    std::string keys;
    if (sequence.size() < 2 || sequence[0] != '\x1b') {
      keys = "-";
    } else {
      keyboard.type(sequence);
      while (keyboard.input_waiting() || decoder.key_waiting()) {
        const key k = decoder.next_key();
        if (k.name == key_name::end_of_input) break;
        if (!keys.empty()) keys += ' ';
        keys += text_of(k);
      }
    }
    std::printf("%s\t%s\n", argv[i], keys.c_str());
  }
  return 0;
}
