// The text form of a number. The 16 digits come from the standard library's
// correctly rounded conversion of the exact binary value (an exact tie at the
// 16th digit goes to the even neighbour); everything after that is the
// program's own rounding and layout, built in place in the 24-character
// buffer.
#include "console/numbers/number_text.h"

#include <charconv>
#include <cmath>

namespace verbanum {

namespace {

constexpr int double_digits = 16;

struct decimal_digits {
  char digit[double_digits];  // '0' to '9', the first one not '0'
  int count;                  // digits that matter, 1 to 16
  int exponent;               // the value is 0.d1 d2 ... times 10 to this
};

void drop_trailing_zeros(decimal_digits& d) {
  while (d.count > 1 && d.digit[d.count - 1] == '0') --d.count;
}

// `magnitude` is finite and greater than zero.
decimal_digits sixteen_digits(double magnitude) {
  // Scientific form with 15 digits after the point: "d.ddddddddddddddde+xx";
  // the longest is "d.ddddddddddddddde-324", 22 characters.
  char scratch[32];
  const std::to_chars_result r = std::to_chars(scratch, scratch + sizeof scratch, magnitude,
                                               std::chars_format::scientific, double_digits - 1);
  decimal_digits d;
  d.digit[0] = scratch[0];
  for (int i = 1; i < double_digits; ++i) d.digit[i] = scratch[i + 1];
  const char* p = scratch + double_digits + 2;  // past the 'e'
  const bool negative = *p == '-';
  int x = 0;
  for (++p; p < r.ptr; ++p) x = x * 10 + (*p - '0');
  d.exponent = (negative ? -x : x) + 1;
  d.count = double_digits;
  drop_trailing_zeros(d);
  return d;
}

// A single keeps 7 digits, rounded on the 8th digit alone.
void keep_single_digits(decimal_digits& d) {
  constexpr int kept = 7;
  if (d.count <= kept) return;
  const bool round_up = d.digit[kept] >= '5';
  d.count = kept;
  if (round_up) {
    int i = kept - 1;
    while (i >= 0 && d.digit[i] == '9') d.digit[i--] = '0';
    if (i < 0) {
      d.digit[0] = '1';
      d.count = 1;
      ++d.exponent;
      return;
    }
    ++d.digit[i];
  }
  drop_trailing_zeros(d);
}

void put(number_text& t, char c) {
  t.chars[t.length++] = c;
}

void put_digits(number_text& t, const char* first, int count) {
  for (int i = 0; i < count; ++i) put(t, first[i]);
}

void put_fixed_body(number_text& t, const decimal_digits& d, int q) {
  const int n = d.count;
  if (q >= 0) {
    put_digits(t, d.digit, n);
    for (int i = 0; i < q; ++i) put(t, '0');
  } else if (q + n > 0) {
    put_digits(t, d.digit, q + n);
    put(t, '.');
    put_digits(t, d.digit + (q + n), -q);
  } else {
    put(t, '.');
    for (int i = 0; i < -(q + n); ++i) put(t, '0');
    put_digits(t, d.digit, n);
  }
}

void put_exponent_body(number_text& t, const decimal_digits& d, char letter) {
  put(t, d.digit[0]);
  if (d.count > 1) {
    put(t, '.');
    put_digits(t, d.digit + 1, d.count - 1);
  }
  put(t, letter);
  const int x = d.exponent - 1;
  put(t, x < 0 ? '-' : '+');
  const int a = x < 0 ? -x : x;
  if (a >= 100) put(t, static_cast<char>('0' + a / 100));
  put(t, static_cast<char>('0' + a / 10 % 10));
  put(t, static_cast<char>('0' + a % 10));
}

}  // namespace

number_text format_number(double value, number_kind kind) {
  number_text t;
  t.length = 0;
  put(t, value < 0 ? '-' : ' ');
  if (value == 0) {
    put(t, '0');
    return t;
  }
  const bool single = kind == number_kind::single_kind;
  const int m = single ? 7 : double_digits;
  decimal_digits d = sixteen_digits(std::fabs(value));
  if (single) keep_single_digits(d);
  const int q = d.exponent - d.count;
  if (q >= -m && q + d.count <= m) {
    put_fixed_body(t, d, q);
  } else {
    put_exponent_body(t, d, single ? 'E' : 'D');
  }
  return t;
}

}  // namespace verbanum
