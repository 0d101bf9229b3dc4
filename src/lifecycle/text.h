#pragma once
// `text`: a counted string of 8-bit characters, 0 to 32767 long, whose room
// comes from the text store. The store holds 60,992 bytes for the texts alive
// at one moment; every text that is not empty takes its length plus
// text_overhead bytes of bookkeeping. A text that would pass 32767 characters
// raises 5 "Illegal function call"; one that does not fit into the store
// raises 14 "Out of string space".
#include <cstddef>
#include <string>
#include <string_view>

#include "lifecycle/fatal.h"

namespace verbanum {

inline constexpr std::size_t text_store_capacity = 60992;
inline constexpr std::size_t text_overhead = 4;  // length word and owner word
inline constexpr std::size_t text_length_limit = 32767;

// Bytes of the store in use now.
std::size_t text_store_used();
// Sets the room of the store (start-up; tests). Texts alive keep their room.
void set_text_store_capacity(std::size_t bytes);
// The store's whole room, to tell whether a line can be read at all.
std::size_t text_store_room();

class text {
 public:
  text() = default;
  explicit text(std::string_view chars);
  text(const text& other);
  text(text&& other) noexcept;
  text& operator=(const text& other);
  text& operator=(text&& other) noexcept;
  ~text();

  std::size_t size() const { return chars_.size(); }
  bool empty() const { return chars_.empty(); }
  std::string_view view() const { return chars_; }
  unsigned char operator[](std::size_t i) const { return static_cast<unsigned char>(chars_[i]); }

  // Appends in place; raises 5 or 14 before anything changes.
  void append(std::string_view more);
  void push_back(unsigned char c) {
    append(std::string_view(reinterpret_cast<const char*>(&c), 1));
  }
  // Keeps the first `length` characters (all of them when there are fewer),
  // giving the room of the rest back to the store.
  void cut_to(std::size_t length);

  friend bool operator==(const text& a, const text& b) { return a.chars_ == b.chars_; }
  friend bool operator==(const text& a, std::string_view b) { return a.chars_ == b; }

 private:
  void charge(std::size_t new_size);
  void release();
  std::string chars_;
};

// a followed by b, as a new text.
text join_texts(const text& a, const text& b);

}  // namespace verbanum
