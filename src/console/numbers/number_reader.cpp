// The number reader: decimal numbers with the blanks inside them passed over,
// "&H" and "&O" numbers, the type suffixes, and the rounding of the result.
//
// Failure points (segment console):
//   0x0100  the value rounds to infinity as a double       6 Overflow
//   0x0104  "%" after a number that is not a short integer  13 Type mismatch
//   0x0108  "&" after a number that is not a long integer   13 Type mismatch
#include "console/numbers/number_reader.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace verbanum {

namespace {

constexpr failure_point overflow_point{segment::console, 0x0100};
constexpr failure_point short_suffix_point{segment::console, 0x0104};
constexpr failure_point long_suffix_point{segment::console, 0x0108};
constexpr std::string_view suffix_mismatch = "does not fit its type suffix (% or &)";

// "a number ...", or "a number in SOURCE ..." where the caller named it.
std::string number_cause(std::string_view source, std::string_view what) {
  std::string cause = "a number ";
  if (!source.empty()) {
    cause.append("in ");
    cause.append(source);
    cause.append(" ");
  }
  cause.append(what);
  return cause;
}

// Only this many significant digits count; later ones are taken as 0.
constexpr int significant_digits = 18;
constexpr int exponent_limit = 32767;
constexpr std::int64_t lowest_power = -346;
constexpr std::int64_t highest_power = 314;

// The long doubles nearest to 10^a, 10^(8b) and 10^(64c) for the octal digits
// of the power, and to their reciprocals. Written in hexadecimal so that each
// is exactly the nearest 64-bit-significand value; a test rebuilds them with
// integer arithmetic.
constexpr long double up_ones[8] = {0x1.0000000000000000p+0L,  0x1.4000000000000000p+3L,
                                    0x1.9000000000000000p+6L,  0x1.f400000000000000p+9L,
                                    0x1.3880000000000000p+13L, 0x1.86a0000000000000p+16L,
                                    0x1.e848000000000000p+19L, 0x1.312d000000000000p+23L};
constexpr long double up_eights[8] = {0x1.0000000000000000p+0L,   0x1.7d78400000000000p+26L,
                                      0x1.1c37937e08000000p+53L,  0x1.a784379d99db4200p+79L,
                                      0x1.3b8b5b5056e16b3cp+106L, 0x1.d6329f1c35ca4bfap+132L,
                                      0x1.5e531a0a1c872baep+159L, 0x1.05031e2503da8940p+186L};
constexpr long double up_sixty_fours[6] = {0x1.0000000000000000p+0L,   0x1.84f03e93ff9f4daap+212L,
                                           0x1.27748f9301d319c0p+425L, 0x1.c0e1ef1a724eaad6p+637L,
                                           0x1.54fdd7f73bf3bd1cp+850L, 0x1.03085e53e599c6ecp+1063L};
constexpr long double down_ones[8] = {0x1.0000000000000000p+0L,  0x1.999999999999999ap-4L,
                                      0x1.47ae147ae147ae14p-7L,  0x1.0624dd2f1a9fbe76p-10L,
                                      0x1.a36e2eb1c432ca58p-14L, 0x1.4f8b588e368f0846p-17L,
                                      0x1.0c6f7a0b5ed8d36cp-20L, 0x1.ad7f29abcaf48578p-24L};
constexpr long double down_eights[8] = {0x1.0000000000000000p+0L,   0x1.5798ee2308c39dfap-27L,
                                        0x1.cd2b297d889bc2b6p-54L,  0x1.357c299a88ea76a6p-80L,
                                        0x1.9f623d5a8a732974p-107L, 0x1.16c262777579c58cp-133L,
                                        0x1.7624f8a762fd82b2p-160L, 0x1.f62b0b257c0d1a5ep-187L};
constexpr long double down_sixty_fours[6] = {
    0x1.0000000000000000p+0L,   0x1.50ffd44f4a73d34ap-213L, 0x1.bba08cf8c979c942p-426L,
    0x1.23ff06eea847980cp-638L, 0x1.8062864ac6f43274p-851L, 0x1.fa01712e8f0471a2p-1064L};

constexpr std::uint64_t powers_of_ten[significant_digits + 1] = {1ull,
                                                                 10ull,
                                                                 100ull,
                                                                 1000ull,
                                                                 10000ull,
                                                                 100000ull,
                                                                 1000000ull,
                                                                 10000000ull,
                                                                 100000000ull,
                                                                 1000000000ull,
                                                                 10000000000ull,
                                                                 100000000000ull,
                                                                 1000000000000ull,
                                                                 10000000000000ull,
                                                                 100000000000000ull,
                                                                 1000000000000000ull,
                                                                 10000000000000000ull,
                                                                 100000000000000000ull,
                                                                 1000000000000000000ull};

bool passed_over(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool leading_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The value of a digit in `base`, or -1.
int digit_value(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0' < base ? c - '0' : -1;
  const char u = upper(c);
  if (base == 16 && u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

// "&H" and "&O" numbers; `pos` stands on the "&".
double read_based_number(std::string_view chars, std::size_t& pos, std::string_view source) {
  const std::size_t n = chars.size();
  std::size_t p = pos + 1;
  int base = 8;
  if (p < n && upper(chars[p]) == 'H') {
    base = 16;
    ++p;
  } else if (p < n && upper(chars[p]) == 'O') {
    ++p;
  }
  bool negative = false;
  if (p < n && (chars[p] == '+' || chars[p] == '-')) {
    negative = chars[p] == '-';
    ++p;
  }
  std::uint64_t digits = 0;
  bool too_long = false;
  while (p < n) {
    const int d = digit_value(chars[p], base);
    if (d < 0) break;
    digits = digits * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    ++p;
    if (digits > 0xFFFFFFFFull) {
      // Reading stops just after the digit that no longer fits in 32 bits;
      // the value is then the low 32 bits. A suffix right after that digit
      // is still the number's own.
      too_long = true;
      break;
    }
  }
  char suffix = 0;
  if (p < n && (chars[p] == '!' || chars[p] == '#' || chars[p] == '%' || chars[p] == '&')) {
    suffix = chars[p];
    ++p;
  }
  // The digits as written, before they are cut to 32 bits.
  if (suffix == '%' && digits > (negative ? 32768u : 65535u)) {
    raise_error(error::type_mismatch, short_suffix_point, number_cause(source, suffix_mismatch));
  }
  if (suffix == '&' && digits > (negative ? 0x80000000u : 0x7FFFFFFFu)) {
    raise_error(error::type_mismatch, long_suffix_point, number_cause(source, suffix_mismatch));
  }
  digits &= 0xFFFFFFFFull;
  pos = p;
  const std::uint32_t bits = static_cast<std::uint32_t>(negative ? 0 - digits : digits);
  if (!too_long && suffix != '&' && bits <= 0xFFFFu) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bits));
  }
  return static_cast<std::int32_t>(bits);
}

// M times 10^k, each factor and product with a 64-bit significand, then the
// nearest double.
double scale(std::uint64_t m, std::int64_t k) {
  if (k < lowest_power) k = lowest_power;
  if (k > highest_power) k = highest_power;
  long double value = static_cast<long double>(m);
  const std::uint64_t size = static_cast<std::uint64_t>(k < 0 ? -k : k);
  const unsigned a = size & 7, b = (size >> 3) & 7, c = (size >> 6) & 7;
  if (k < 0) {
    if (a != 0) value *= down_ones[a];
    if (b != 0) value *= down_eights[b];
    if (c != 0) value *= down_sixty_fours[c];
  } else {
    if (a != 0) value *= up_ones[a];
    if (b != 0) value *= up_eights[b];
    if (c != 0) value *= up_sixty_fours[c];
  }
  return static_cast<double>(value);
}

double read_decimal_number(std::string_view chars, std::size_t& pos, std::string_view source) {
  const std::size_t n = chars.size();
  std::size_t p = pos;  // just after the last character taken into the number
  auto next = [&](std::size_t from) {
    while (from < n && passed_over(chars[from])) ++from;
    return from;
  };

  bool negative = false;
  std::size_t q = next(p);
  if (q < n && (chars[q] == '+' || chars[q] == '-')) {
    negative = chars[q] == '-';
    p = q + 1;
    q = next(p);
  }

  std::uint64_t m = 0;
  int taken = 0;       // significant digits in m
  std::int64_t k = 0;  // m times 10^k is the number so far, later digits as 0
  bool any_digit = false;
  bool point = false;
  while (q < n) {
    const char c = chars[q];
    if (is_digit(c)) {
      any_digit = true;
      const int d = c - '0';
      if (taken == 0 && d == 0) {
        if (point) --k;
      } else if (taken < significant_digits) {
        m = m * 10 + static_cast<unsigned>(d);
        ++taken;
        if (point) --k;
      } else if (!point) {
        ++k;
      }
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    p = q + 1;
    q = next(p);
  }

  bool exponent = false;
  if (q < n && (upper(chars[q]) == 'E' || upper(chars[q]) == 'D')) {
    exponent = true;
    p = q + 1;
    q = next(p);
    bool exponent_negative = false;
    if (q < n && (chars[q] == '+' || chars[q] == '-')) {
      exponent_negative = chars[q] == '-';
      p = q + 1;
      q = next(p);
    }
    std::int64_t e = 0;
    while (q < n && is_digit(chars[q])) {
      e = e * 10 + (chars[q] - '0');
      if (e > exponent_limit) e = exponent_limit;
      p = q + 1;
      q = next(p);
    }
    k += exponent_negative ? -e : e;
  }

  // The value, and its Overflow, come before the suffix is looked at.
  double value = 0.0;
  if (any_digit && m != 0) {
    const double magnitude =
        scale(m * powers_of_ten[significant_digits - taken], k - (significant_digits - taken));
    if (std::isinf(magnitude)) {
      raise_error(error::overflow, overflow_point,
                  number_cause(source, "passes the largest double"));
    }
    value = negative ? -magnitude : magnitude;
  }

  if (q < n && (chars[q] == '!' || chars[q] == '#' || chars[q] == '%' || chars[q] == '&')) {
    const char suffix = chars[q];
    p = q + 1;
    if (suffix == '%' || suffix == '&') {
      // A whole number: m times 10^k with k from dropped digits only, so any
      // k above 0 means at least 19 digits.
      const std::uint64_t limit =
          suffix == '%' ? (negative ? 32768u : 32767u) : (negative ? 0x80000000u : 0x7FFFFFFFu);
      if (point || exponent || k > 0 || m > limit) {
        raise_error(error::type_mismatch, suffix == '%' ? short_suffix_point : long_suffix_point,
                    number_cause(source, suffix_mismatch));
      }
    }
  }
  pos = p;
  return value;
}

}  // namespace

double read_number(std::string_view chars, std::size_t& pos, std::string_view source) {
  while (pos < chars.size() && leading_blank(chars[pos])) ++pos;
  if (pos < chars.size() && chars[pos] == '&') return read_based_number(chars, pos, source);
  return read_decimal_number(chars, pos, source);
}

std::size_t value_of_text_reach(std::string_view chars) {
  std::size_t first = 0;
  while (first < chars.size() && leading_blank(chars[first])) ++first;
  return chars.size() - first > 255 ? first + 255 : chars.size();
}

double value_of_text(std::string_view chars, std::string_view source) {
  std::size_t first = 0;
  while (first < chars.size() && leading_blank(chars[first])) ++first;
  std::size_t end = value_of_text_reach(chars);
  for (std::size_t i = first; i < end; ++i) {
    if (chars[i] == '\0') {
      end = i;
      break;
    }
  }
  std::size_t pos = first;
  return read_number(chars.substr(0, end), pos, source);
}

float round_to_single(double value, failure_point where, std::string_view source) {
  const float single = static_cast<float>(value);
  if (std::isinf(single)) {
    raise_error(error::overflow, where, number_cause(source, "passes the largest single"));
  }
  return single;
}

long double reader_power_factor(int n) {
  const int size = n < 0 ? -n : n;
  if (size < 8) return n < 0 ? down_ones[size] : up_ones[size];
  if (size % 8 == 0 && size < 64) return n < 0 ? down_eights[size / 8] : up_eights[size / 8];
  if (size % 64 == 0 && size < 384) {
    return n < 0 ? down_sixty_fours[size / 64] : up_sixty_fours[size / 64];
  }
  return 1.0L;
}

}  // namespace verbanum
