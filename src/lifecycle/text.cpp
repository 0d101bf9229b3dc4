/*
 * Keeps the account of the text store, which is a count of bytes and no memory of its own: the
 * characters sit in each text's std::string. charge and release work out the old room from chars_,
 * so they must run before the string changes. A move hands the room over with the characters and
 * leaves the source empty.
 */
#include "lifecycle/text.h"

#include <utility>

namespace verbanum {

namespace {
std::size_t store_used = 0;
std::size_t store_capacity = text_store_capacity;

constexpr failure_point text_too_long{segment::lifecycle, 0x0100};
constexpr failure_point store_full{segment::lifecycle, 0x0110};

std::size_t room_for(std::size_t length) {
  return length == 0 ? 0 : length + text_overhead;
}
}  // namespace

std::size_t text_store_used() {
  return store_used;
}
void set_text_store_capacity(std::size_t bytes) {
  store_capacity = bytes;
}

void text::charge(std::size_t new_size) {
  if (new_size > text_length_limit) {
    raise_error(error::illegal_function_call, text_too_long, "a text would pass 32,767 characters");
  }
  const std::size_t old_room = room_for(chars_.size());
  const std::size_t new_room = room_for(new_size);
  // Only growth can fail, so cut_to never raises, even with the capacity set below what is in use.
  // Growing from 10 characters to 15 trades 14 bytes for 19.
  if (new_room > old_room && store_used - old_room + new_room > store_capacity) {
    raise_error(error::out_of_string_space, store_full,
                "the texts alive would pass the text store's 60,992 bytes");
  }
  store_used = store_used - old_room + new_room;
}

void text::release() {
  store_used -= room_for(chars_.size());
  chars_.clear();
}

text::text(std::string_view chars) {
  charge(chars.size());
  chars_.assign(chars);
}

text::text(const text& other) : text(other.view()) {}

text::text(text&& other) noexcept : chars_(std::move(other.chars_)) {
  // Emptied, the source gives back 0 bytes when it is destroyed; otherwise the same room could be
  // released twice.
  other.chars_.clear();
}

text& text::operator=(const text& other) {
  if (this != &other) {
    // The copy is made first, so a raise leaves this text as it was; until the move, the store
    // must hold both.
    text copy(other);
    *this = std::move(copy);
  }
  return *this;
}

text& text::operator=(text&& other) noexcept {
  if (this != &other) {
    release();
    chars_ = std::move(other.chars_);
    other.chars_.clear();
  }
  return *this;
}

text::~text() {
  release();
}

void text::append(std::string_view more) {
  charge(chars_.size() + more.size());
  chars_.append(more);
}

void text::cut_to(std::size_t length) {
  if (length >= chars_.size()) return;
  charge(length);
  chars_.resize(length);
}

text join_texts(const text& a, const text& b) {
  text joined(a);
  joined.append(b.view());
  return joined;
}

}  // namespace verbanum
