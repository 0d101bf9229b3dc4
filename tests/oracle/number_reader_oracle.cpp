// The number reader model and the check that runs the reader against it.
#include "oracle/number_reader_oracle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "console/numbers/number_reader.h"
#include "lifecycle/fatal.h"

namespace verbanum::oracle {

namespace {

using u128 = unsigned __int128;

// ---- a small unsigned big integer, little-endian 32-bit limbs -------------

struct big {
  // Least significant limb first, with no zero limb at the top, so zero is the empty vector.
  // bit_length and compare rely on this form: __builtin_clz is undefined for 0, and compare takes
  // the number with more limbs as the greater.
  std::vector<std::uint32_t> limbs;

  void trim() {
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
  }
  int bit_length() const {
    // Full limbs below the top one count 32 bits each, the top one only up to its highest set bit.
    // For 10 that is 0 + (32 - 28) = 4.
    if (limbs.empty()) return 0;
    return static_cast<int>(32 * (limbs.size() - 1)) + (32 - __builtin_clz(limbs.back()));
  }
  bool bit(int i) const {
    const std::size_t limb = static_cast<std::size_t>(i) / 32;
    return limb < limbs.size() && ((limbs[limb] >> (i % 32)) & 1u) != 0;
  }
  // The largest product plus carry is (2^32 - 1) * 2^32, which fits in 64 bits. A factor of 0
  // would leave zero limbs at the top; the one caller passes 10.
  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs.push_back(static_cast<std::uint32_t>(carry));
  }
  // this = 2 * this + low_bit
  void double_plus(unsigned low_bit) {
    // The low bit enters as the first carry. An empty number stays empty for 0 and becomes {1} for
    // 1, so no zero limb is added.
    std::uint32_t carry = low_bit;
    for (std::uint32_t& limb : limbs) {
      const std::uint32_t next = limb >> 31;
      limb = (limb << 1) | carry;
      carry = next;
    }
    if (carry != 0) limbs.push_back(carry);
  }
  // this -= other, other not greater
  void subtract(const big& other) {
    // Signed 64-bit differences show a borrow as a negative value, which is then raised by 2^32. A
    // borrow left after the last limb would be lost, hence the condition on other. The trim is
    // needed because the top limbs may have become zero.
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < limbs.size(); ++i) {
      std::int64_t d = std::int64_t{limbs[i]} - borrow -
                       (i < other.limbs.size() ? std::int64_t{other.limbs[i]} : 0);
      borrow = d < 0 ? 1 : 0;
      if (d < 0) d += std::int64_t{1} << 32;
      limbs[i] = static_cast<std::uint32_t>(d);
    }
    trim();
  }
  friend int compare(const big& a, const big& b) {
    if (a.limbs.size() != b.limbs.size()) return a.limbs.size() < b.limbs.size() ? -1 : 1;
    for (std::size_t i = a.limbs.size(); i-- > 0;) {
      if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
    }
    return 0;
  }
};

big big_power_of_ten(int n) {
  big b{{1}};
  for (int i = 0; i < n; ++i) b.multiply(10);
  return b;
}

// Gives 10^n as a significand with its top bit set times a power of two, rounded to nearest with
// ties to even. It uses integers alone, so the host's floating point has no part in the result.
extended_value compute_power_of_ten(int n) {
  if (n == 0) return {std::uint64_t{1} << 63, -63};
  const big ten = big_power_of_ten(n < 0 ? -n : n);
  const int length = ten.bit_length();
  if (n > 0) {
    // Up to 10^19 the power fits in 64 bits and is exact. For n = 1 the length is 4, so 10 is
    // moved up by 60 bits and the exponent is -60.
    if (length <= 64) {
      std::uint64_t s = 0;
      for (int i = length - 1; i >= 0; --i) s = (s << 1) | (ten.bit(i) ? 1 : 0);
      return {s << (64 - length), length - 64};
    }
    // The lowest `shift` bits are dropped. The highest of them is worth one half of the last kept
    // bit, and `below` tells whether anything lies under it; the two together decide the rounding.
    const int shift = length - 64;
    std::uint64_t s = 0;
    for (int i = length - 1; i >= shift; --i) s = (s << 1) | (ten.bit(i) ? 1 : 0);
    bool below = false;
    for (int i = shift - 2; i >= 0 && !below; --i) below = ten.bit(i);
    if (ten.bit(shift - 1) && (below || (s & 1) != 0)) {
      // A significand of all ones wraps to 0 when rounded up. The value is then 2^64, written as
      // 2^63 with the exponent one higher.
      if (++s == 0) return {std::uint64_t{1} << 63, shift + 1};
    }
    return {s, shift};
  }
  // 2^k / 10^-n lies in [2^63, 2^64) for k = 63 + length: long division bit by bit.
  const int k = 63 + length;
  big rest;
  std::uint64_t q = 0;
  // The dividend 2^k is a single one followed by k zeros, brought down one bit a round. For n = -1
  // the length is 4 and k is 67: 2^67 / 10 ends in .8 and is rounded up to CCCCCCCCCCCCCCCD hex,
  // with exponent -67.
  for (int i = k; i >= 0; --i) {
    rest.double_plus(i == k ? 1 : 0);
    if (compare(rest, ten) >= 0) {
      rest.subtract(ten);
      q |= std::uint64_t{1} << i;  // the quotient is below 2^64, so i < 64 here
    }
  }
  // Doubling the remainder allows it to be compared with the divisor itself instead of half of it,
  // so no fraction is needed.
  rest.double_plus(0);
  const int against_half = compare(rest, ten);
  if (against_half > 0 || (against_half == 0 && (q & 1) != 0)) {
    if (++q == 0) return {std::uint64_t{1} << 63, -k + 1};
  }
  return {q, -k};
}

// ---- rounding of exact binary values --------------------------------------

// n times 2^e rounded to `precision` bits, ties to even, with no bit below
// 2^lowest_bit (gradual underflow). The result's significand may be below
// 2^(precision-1) when the value is subnormal or was already short.
extended_value round_bits(u128 n, int e, int precision, int lowest_bit) {
  // Zero has no highest bit to measure, so it leaves before the length is taken.
  if (n == 0) return {0, lowest_bit};
  int length = 0;
  for (u128 m = n; m != 0; m >>= 1) ++length;
  // The greater of two demands: drop the bits beyond the precision, and drop those under
  // lowest_bit. For 2^63 times 2^-1137 rounded to a double, the first asks for 11 and the second
  // for 63; shifting by 63 leaves 1 times 2^-1074, the smallest subnormal.
  const int shift = std::max(length - precision, lowest_bit - e);
  // Nothing to drop: n has at most `precision` bits, so the cast to 64 bits loses none.
  if (shift <= 0) return {static_cast<std::uint64_t>(n), e};
  u128 q = 0, rest = n;
  // Shifting a 128-bit value by 128 or more is undefined, so there the quotient stays 0 and all of
  // n is the remainder.
  if (shift < 128) {
    q = n >> shift;
    rest = n - (q << shift);
  }
  bool up = false;
  // Beyond 128 half a unit is 2^128 or more, greater than any n, so the result is zero without a
  // comparison.
  if (shift <= 128) {
    const u128 half = u128{1} << (shift - 1);
    up = rest > half || (rest == half && (q & 1) != 0);
  }
  if (up) ++q;
  // Rounding up a quotient of all ones carries into one bit too many. It is then exactly
  // 2^precision, so halving it loses nothing. With a precision of 64 this works only because q has
  // 128 bits.
  if ((q >> precision) != 0) return {static_cast<std::uint64_t>(q >> 1), e + shift + 1};
  return {static_cast<std::uint64_t>(q), e + shift};
}

// The limits of the 80-bit extended format: the smallest normal exponent is -16382, and 63 more
// bits lie below the leading one.
constexpr int extended_lowest_bit = -16382 - 63;
constexpr int extended_highest_exponent = 16383;

// The double bits of significand times 2^exponent, or false on overflow.
bool to_double_bits(extended_value x, std::uint64_t& bits) {
  extended_value r = round_bits(x.significand, x.exponent, 53, -1074);
  if (r.significand == 0) {
    bits = 0;
    return true;
  }
  // A short significand is moved up until its leading bit is bit 52, as the format wants. For 1
  // times 2^0 this gives 2^52 times 2^-52 and a biased exponent of 1023. The stop at -1074 leaves
  // subnormals short.
  while (r.significand < (std::uint64_t{1} << 52) && r.exponent > -1074) {
    r.significand <<= 1;
    --r.exponent;
  }
  if (r.significand < (std::uint64_t{1} << 52)) {
    // With the exponent at -1074 and a biased field of 0, the significand is the whole pattern.
    bits = r.significand;  // subnormal
    return true;
  }
  const int biased = r.exponent + 52 + 1023;
  // The field value 2047 means infinity or NaN, so a finite value must stay below it. The test
  // comes after rounding, which can itself carry a value over the edge.
  if (biased >= 2047) return false;
  bits = (std::uint64_t(biased) << 52) | (r.significand & ((std::uint64_t{1} << 52) - 1));
  return true;
}

std::uint64_t bits_of_integer(std::int64_t v) {
  const double d = static_cast<double>(v);  // |v| < 2^33: exact
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

// ---- the model of the reader ----------------------------------------------

constexpr int significant = 18;

// Filled for 0 to 7, the multiples of 8 below 64 and the multiples of 64 up to 384, of both signs;
// the other entries stay zero. decimal_value splits its exponent into just such parts. As a local
// static the table is built once, even when several workers of the check ask for it at the same
// time.
const std::array<extended_value, 2 * 384 + 1>& power_table() {
  static const auto table = [] {
    std::array<extended_value, 2 * 384 + 1> t{};
    for (int n = -384; n <= 384; ++n) {
      const int size = n < 0 ? -n : n;
      if (size < 8 || (size % 8 == 0 && size < 64) || size % 64 == 0) {
        const int index = n + 384;
        t[static_cast<std::size_t>(index)] = compute_power_of_ten(n);
      }
    }
    return t;
  }();
  return table;
}

bool is_blank_before(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}
// A carriage return is passed over inside a decimal number but does not count as a blank before a
// number. This decides how model_read_number treats one that stands before "&".
bool is_passed_over(char c) {
  return is_blank_before(c) || c == '\r';
}
bool is_decimal_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_suffix(char c) {
  return c == '!' || c == '#' || c == '%' || c == '&';
}

std::string strip_zeros(const std::string& digits) {
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? std::string() : digits.substr(first);
}

// The value of the significant `digits` (no leading zero), `fraction_size`
// of which stood after the point, times 10 to the written exponent.
reading decimal_value(const std::string& digits, std::size_t fraction_size,
                      const std::string& exponent_digits, bool exponent_negative, bool negative,
                      std::size_t end) {
  const std::string exponent_significant = strip_zeros(exponent_digits);
  // More than five significant digits are above 32767 anyway, and capping them first keeps
  // std::stoll from throwing on a long run. Leading zeros are stripped before, so "E0000005" is
  // still 5.
  long long exponent =
      exponent_significant.size() > 5
          ? 32767
          : std::min(32767LL,
                     exponent_significant.empty() ? 0LL : std::stoll(exponent_significant));
  if (exponent_negative) exponent = -exponent;

  const long long length = static_cast<long long>(digits.size());
  std::uint64_t m;
  long long k;
  // Digits after the 18th are cut off, not rounded, and only their number enters the exponent: 20
  // digits before the point give the first 18 with k = 2. Eighteen digits always fit in 64 bits.
  if (length >= significant) {
    m = std::stoull(digits.substr(0, significant));
    k = (length - significant) - static_cast<long long>(fraction_size) + exponent;
  } else {
    // Short numbers are padded to 18 digits, and k makes up for it. "1.5" has the digits 15, so m
    // is 150000000000000000 and k is -16 - 1 = -17.
    m = std::stoull(digits + std::string(static_cast<std::size_t>(significant - length), '0'));
    k = -(significant - length) - static_cast<long long>(fraction_size) + exponent;
  }
  // Clamping cannot change a result, since m lies in [10^17, 10^18). At -346 the value is below
  // 10^-328 and rounds to zero; at 314 it is at least 10^331, beyond any double. It also keeps k
  // within the power table.
  k = std::clamp(k, -346LL, 314LL);
  const int size = static_cast<int>(k < 0 ? -k : k);
  const int sign = k < 0 ? -1 : 1;
  extended_value acc{m, 0};
  // The exponent is applied in up to three parts, smallest first: 346 becomes 2, 24 and 320. Each
  // product is rounded to 64 bits before the next, so another order or another split could give
  // different last bits.
  for (const int factor : {size % 8, (size / 8 % 8) * 8, (size / 64) * 64}) {
    if (factor == 0) continue;
    const int index = sign * factor + 384;
    const extended_value f = power_table()[static_cast<std::size_t>(index)];
    acc = round_bits(u128{acc.significand} * f.significand, acc.exponent + f.exponent, 64,
                     extended_lowest_bit);
    int top = acc.exponent;
    for (std::uint64_t s = acc.significand; s > 1; s >>= 1) ++top;
    if (top > extended_highest_exponent) return {-1, 0, 0};  // cannot happen: flagged
  }
  std::uint64_t bits;
  // Only values too large are an error; one too small becomes zero.
  if (!to_double_bits(acc, bits)) return {error::overflow, 0, 0};
  // The sign is set on a zero result too, so "-1E-400" gives minus zero. "-0" has no significant
  // digits, does not come here and gives plus zero.
  if (negative) bits |= std::uint64_t{1} << 63;
  return {0, bits, end};
}

reading model_decimal(std::string_view chars, std::size_t pos) {
  // The characters that matter, with where each stands.
  std::vector<std::size_t> at;
  // Listing positions instead of copying the characters lets the number be read across blanks
  // while `end` still refers to the given text. In "1 2," the digits stand at 0 and 2, so the
  // value is 12 and the end is 3.
  for (std::size_t i = pos; i < chars.size(); ++i) {
    if (!is_passed_over(chars[i])) at.push_back(i);
  }
  std::size_t i = 0, end = pos;
  auto peek = [&]() -> char { return i < at.size() ? chars[at[i]] : '\0'; };
  // The end moves only when a character is taken, so blanks after the number stay unread. If
  // nothing is taken, the end stays at the start and the value is 0.
  auto take = [&] { end = at[i++] + 1; };

  bool negative = false;
  if (peek() == '+' || peek() == '-') {
    negative = peek() == '-';
    take();
  }
  std::string whole, fraction;
  bool point = false;
  // A second point ends the number: "1.2.3" is read as 1.2, and ".3" is left.
  for (;;) {
    const char c = peek();
    if (i < at.size() && is_decimal_digit(c)) {
      (point ? fraction : whole) += c;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    take();
  }
  bool has_exponent = false, exponent_negative = false;
  std::string exponent_digits;
  const char letter = peek();
  if (letter == 'E' || letter == 'e' || letter == 'D' || letter == 'd') {
    has_exponent = true;
    // The letter belongs to the number even when no digits follow: "1E" is 1 with both characters
    // taken, and a sign after the letter is taken as well.
    take();
    if (peek() == '+' || peek() == '-') {
      exponent_negative = peek() == '-';
      take();
    }
    while (i < at.size() && is_decimal_digit(peek())) {
      exponent_digits += peek();
      take();
    }
  }
  // Any of the four suffixes is taken, but "!" and "#" do not change the value or limit it here.
  char suffix = 0;
  if (i < at.size() && is_suffix(peek())) {
    suffix = peek();
    take();
  }

  // Zeros at the front go even where they stood after the point, while fraction.size() still
  // counts them. "0.05" leaves the digit 5 with a fraction size of 2, so the value is still 5 *
  // 10^-2.
  const std::string digits = strip_zeros(whole + fraction);
  // The value comes first: a number beyond the double range overflows
  // whatever its suffix.
  reading value{0, 0, end};
  if (!digits.empty()) {
    value =
        decimal_value(digits, fraction.size(), exponent_digits, exponent_negative, negative, end);
  }
  if (value.error != 0) return value;
  if (suffix == '%' || suffix == '&') {
    // An integer suffix allows neither point nor exponent, so "1.%" and "1E0%" are type mismatches
    // although their values are whole. The limit of 10 digits holds for every value in range and
    // keeps std::stoll from overflowing.
    bool fits = !point && !has_exponent && digits.size() <= 10;
    if (fits) {
      const long long v = digits.empty() ? 0 : std::stoll(digits);
      const long long most = suffix == '%' ? 32767 : 2147483647LL;
      // The negative side reaches one further: "-32768%" fits, "32768%" does not.
      fits = v <= most + (negative ? 1 : 0);
    }
    if (!fits) return {error::type_mismatch, 0, 0};
  }
  return value;
}

int based_digit(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  if (base == 16 && c >= 'A' && c <= 'F') v = c - 'A' + 10;
  if (base == 16 && c >= 'a' && c <= 'f') v = c - 'a' + 10;
  // A digit too large for the base ends the number like any other character, as 8 does in an octal
  // one.
  return v < base ? v : -1;
}

reading model_based(std::string_view chars, std::size_t pos) {
  // Here `pos` is at the "&". Without a letter the base is octal, so "&17" and "&O17" are both 15.
  // Unlike in model_decimal, no blanks are passed over between the characters.
  std::size_t p = pos + 1;
  int base = 8;
  if (p < chars.size() && (chars[p] == 'H' || chars[p] == 'h')) {
    base = 16;
    ++p;
  } else if (p < chars.size() && (chars[p] == 'O' || chars[p] == 'o')) {
    ++p;
  }
  bool negative = false;
  if (p < chars.size() && (chars[p] == '+' || chars[p] == '-')) {
    negative = chars[p] == '-';
    ++p;
  }
  std::string digits;
  while (p + digits.size() < chars.size() && based_digit(chars[p + digits.size()], base) >= 0) {
    digits += chars[p + digits.size()];
  }
  // Where 32 bits no longer hold the digits: the 9th significant hex digit;
  // the 11th octal one when the first is 4 or more, else the 12th.
  const std::size_t zeros = std::min(digits.find_first_not_of('0'), digits.size());
  // Leading zeros do not count towards the length. If all digits are zeros, or there are none, the
  // count is 0, and digits[zeros] is not looked at.
  const std::size_t count = digits.size() - zeros;
  std::size_t used = digits.size();
  bool too_long = false;
  if (base == 16 && count >= 9) {
    // The digit that overflows is still used up, the ones after it are not. "&H123456789A" stops
    // after the 9, and its value comes from the low 32 bits, 23456789 hex.
    used = zeros + 9;
    too_long = true;
  } else if (base == 8 && count >= 11 && digits[zeros] >= '4') {
    used = zeros + 11;
    too_long = true;
  } else if (base == 8 && count >= 12) {
    used = zeros + 12;
    too_long = true;
  }
  // What the digits used are worth: at most 12 octal or 9 hex ones, so 36 bits.
  std::uint64_t worth = 0;
  for (std::size_t j = 0; j < used; ++j) {
    worth =
        worth * static_cast<unsigned>(base) + static_cast<unsigned>(based_digit(digits[j], base));
  }
  std::size_t end = p + used;
  // The character right after the last digit used may be the suffix, also
  // after the digit that overflowed; the suffix judges the digits' whole worth.
  char suffix = 0;
  if (end < chars.size() && is_suffix(chars[end])) suffix = chars[end++];
  // With "%" an unsigned number may fill all 16 bits, so "&HFFFF%" is accepted and is -1. With "&"
  // the limit is the signed one, so "&HFFFFFFFF&" is a type mismatch.
  if (suffix == '%' && worth > (negative ? 32768u : 65535u)) return {error::type_mismatch, 0, 0};
  if (suffix == '&' && worth > (negative ? 2147483648u : 2147483647u)) {
    return {error::type_mismatch, 0, 0};
  }
  const std::uint64_t u = worth % (std::uint64_t{1} << 32);
  // Negation modulo 2^32. The mask matters for zero alone, where 2^32 - 0 would need a 33rd bit.
  const std::uint64_t v = negative ? ((std::uint64_t{1} << 32) - u) & 0xFFFFFFFFu : u;
  std::int64_t value;
  // Up to 65535 the value is taken as a signed 16-bit number unless "&" or too many digits make it
  // 32 bits wide: "&HFFFF" is -1, "&HFFFF&" is 65535 and "&H10000" is 65536.
  if (!too_long && suffix != '&' && v <= 65535) {
    value = v >= 32768 ? static_cast<std::int64_t>(v) - 65536 : static_cast<std::int64_t>(v);
  } else {
    value = v >= 2147483648u ? static_cast<std::int64_t>(v) - 4294967296LL
                             : static_cast<std::int64_t>(v);
  }
  return {0, bits_of_integer(value), end};
}

// ---- the generated texts --------------------------------------------------

struct random_bits {
  std::uint64_t state;
  // The splitmix64 step: the same state gives the same sequence on any platform, which the
  // standard library's distributions do not promise.
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // n must be above 0; the result runs from 0 to n - 1.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  bool coin() { return (next() & 1) != 0; }
  std::size_t count(int n) { return static_cast<std::size_t>(below(n)); }
  char pick(std::string_view from) {
    return from[static_cast<std::size_t>(below(static_cast<int>(from.size())))];
  }
};

constexpr std::string_view blanks = " \t\n\r";

void add_digits(random_bits& r, std::string& s, int count) {
  // Chosen once for the whole run of digits. One run in ten is mostly nines, where rounding
  // carries far, and one in ten mostly zeros.
  const int mode = r.below(10);
  for (int i = 0; i < count; ++i) {
    char d = static_cast<char>('0' + r.below(10));
    if (mode == 0 && r.below(4) != 0) d = '9';
    if (mode == 1 && r.below(4) != 0) d = '0';
    s += d;
  }
}

// Digits of a value near a double or halfway between two, so that rounding
// decides: the exact decimal digits of a long double.
std::string near_double_digits(random_bits& r, int& exponent10) {
  std::uint64_t bits = r.next() & 0x7FFFFFFFFFFFFFFFull;
  // An exponent field of all ones would be infinity or NaN. Clearing its top bit turns 7FF into
  // 3FF, an ordinary number.
  if ((bits >> 52) == 0x7FF) bits &= ~(std::uint64_t{1} << 62);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  long double x = d;
  const double above = std::nextafter(d, HUGE_VAL);
  // The point halfway between two doubles needs one bit more than a double has, which an 80-bit
  // long double can hold.
  if (r.below(2) == 0 && std::isfinite(above)) x = (x + static_cast<long double>(above)) / 2;
  char buffer[64];
  // Between 17 and 24 digits are written, so some texts go past the 18 the reader uses and others
  // stop short of them.
  std::snprintf(buffer, sizeof buffer, "%.*Le", 16 + r.below(8), x);
  std::string digits;
  const char* p = buffer;
  for (; *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') digits += *p;
  }
  exponent10 = std::atoi(p + 1);
  return digits;
}

std::string decimal_text(random_bits& r) {
  std::string s;
  const int sign = r.below(4);
  if (sign == 1) s += '+';
  if (sign == 2) s += '-';
  std::string digits;
  int magnitude = 0;  // power of ten of the first digit of a value near a double
  const bool near_double = r.below(6) == 0;
  if (near_double) {
    digits = near_double_digits(r, magnitude);
  } else {
    add_digits(r, digits, r.below(26));
  }
  const int zeros = r.below(5) == 0 ? 1 + r.below(5) : 0;
  digits.insert(0, static_cast<std::size_t>(zeros), '0');
  const int point = r.below(4) == 0 ? -1 : r.below(static_cast<int>(digits.size()) + 1);
  // Runs one step past the last digit so that the point can also stand at the end.
  for (int i = 0; i <= static_cast<int>(digits.size()); ++i) {
    if (i == point) s += '.';
    if (i < static_cast<int>(digits.size())) s += digits[static_cast<std::size_t>(i)];
  }
  // The power of ten of the first digit after the leading zeros, as written.
  const int lead = (point < 0 ? static_cast<int>(digits.size()) : point) - zeros - 1;
  // Digits near a double need the exponent, as they do not hold the number's magnitude themselves.
  if (near_double || r.below(10) < 7) {
    s += r.pick("EeDd");
    int target;
    // Targets for the first digit's power of ten: near the smallest doubles, near the largest,
    // around and beyond the cap of 32767, or anywhere from -400 to 339.
    switch (r.below(10)) {
      case 0:
      case 1:
        target = -346 + r.below(50);
        break;
      case 2:
      case 3:
        target = 290 + r.below(35);
        break;
      case 4:
        target = r.coin() ? 32767 + r.below(3) : 99999 + r.below(200000);
        if (r.coin()) target = -target;
        break;
      default:
        target = -400 + r.below(740);
    }
    // Subtracting `lead` makes up for where the point was put. "0012.3" has its first significant
    // digit at 10^1, so a target of 300 is written as E299.
    const long long exponent = near_double ? magnitude - lead : target - lead;
    if (!near_double && r.below(20) == 0) {
      if (r.coin()) s += r.pick("+-");  // the letter without digits
    } else {
      if (exponent < 0) {
        s += '-';
      } else if (r.coin()) {
        s += '+';
      }
      if (r.below(8) == 0) s.append(1 + r.count(3), '0');
      s += std::to_string(exponent < 0 ? -exponent : exponent);
    }
  }
  return s;
}

std::string whole_text(random_bits& r) {
  static constexpr long long near[] = {0,     32767,      32768,      65535,
                                       65536, 2147483647, 2147483648, 4294967295};
  // Within 2 of a limit of 16 or 32 bits, signed or unsigned, so both sides of each suffix check
  // are met.
  long long v = near[r.below(8)] + r.below(5) - 2;
  std::string s;
  if (v < 0 || r.coin()) s += '-';
  if (r.below(5) == 0) s.append(1 + r.count(4), '0');
  s += std::to_string(v < 0 ? -v : v);
  // A point or an exponent leaves the value as it is but makes a "%" or "&" added later a type
  // mismatch.
  if (r.below(8) == 0) s += r.coin() ? "." : "E0";
  return s;
}

std::string based_text(random_bits& r) {
  std::string s = "&";
  // Hex for 0 and 1, octal for the rest; 4 adds no letter, which is the short octal form.
  const int base_choice = r.below(5);
  const bool hex = base_choice < 2;
  if (base_choice == 0) s += 'H';
  if (base_choice == 1) s += 'h';
  if (base_choice == 2) s += 'O';
  if (base_choice == 3) s += 'o';
  const int sign = r.below(4);
  if (sign == 1) s += '+';
  if (sign == 2) s += '-';
  if (r.below(3) == 0) {
    static constexpr std::string_view hex_near[] = {
        "FFFF", "8000", "7FFF", "10000", "ffff", "FFFFFFFF", "80000000", "7FFFFFFF", "100000000"};
    static constexpr std::string_view octal_near[] = {"177777",      "100000",      "77777",
                                                      "200000",      "37777777777", "40000000000",
                                                      "17777777777", "20000000000", "377777777777"};
    s += hex ? hex_near[r.below(9)] : octal_near[r.below(9)];
  } else {
    if (r.below(4) == 0) s.append(1 + r.count(4), '0');
    // From no digits at all, which is read as 0, to 14, more than 32 bits hold in either base.
    const int count = r.below(15);
    for (int i = 0; i < count; ++i) {
      s += hex ? r.pick("0123456789ABCDEFabcdef") : r.pick("01234567");
    }
  }
  // Puts a foreign character at the end or just before the last one. 8 and 9 end an octal number
  // but belong to a hex one; G and the blank end both.
  if (r.below(8) == 0) s.insert(s.size() - static_cast<std::size_t>(r.below(2)), 1, r.pick("89G "));
  return s;
}

}  // namespace

extended_value nearest_extended_power_of_ten(int n) {
  return compute_power_of_ten(n);
}

reading model_read_number(std::string_view chars, std::size_t pos) {
  while (pos < chars.size() && is_blank_before(chars[pos])) ++pos;
  // Only a "&" straight after the blanks starts a based number. In "\r&HFF" the carriage return is
  // in the way, so model_decimal reads the "&" as a suffix without digits: value 0, end 2.
  if (pos < chars.size() && chars[pos] == '&') return model_based(chars, pos);
  return model_decimal(chars, pos);
}

reading model_value_of_text(std::string_view chars) {
  std::size_t first = 0;
  while (first < chars.size() && is_blank_before(chars[first])) ++first;
  // The 255 characters are counted after the blanks at the front, and a zero byte among them ends
  // the text earlier. The cut is made on the whole text, so positions still count from its start.
  std::string_view examined = chars.substr(first, 255);
  examined = examined.substr(0, std::min(examined.find('\0'), examined.size()));
  return model_read_number(chars.substr(0, first + examined.size()), first);
}

reading model_round_to_single(std::uint64_t double_bits) {
  const bool negative = (double_bits >> 63) != 0;
  const int biased = static_cast<int>((double_bits >> 52) & 0x7FF);
  std::uint64_t s = double_bits & ((std::uint64_t{1} << 52) - 1);
  int e = -1074;
  // A field of 0 marks a subnormal, which has no hidden leading bit and keeps the exponent -1074.
  // Otherwise the bit is put back and the exponent is that of the lowest bit: 1.0 has the field
  // 1023 and becomes 2^52 times 2^-52.
  if (biased != 0) {
    s |= std::uint64_t{1} << 52;
    e = biased - 1075;
  }
  // Rounds straight from the double's exact value to 24 bits, with -149 as the lowest bit of a
  // single. The steps after it mirror to_double_bits with the single format's numbers.
  extended_value r = round_bits(s, e, 24, -149);
  std::uint32_t bits = 0;
  if (r.significand != 0) {
    while (r.significand < (1u << 23) && r.exponent > -149) {
      r.significand <<= 1;
      --r.exponent;
    }
    if (r.significand < (1u << 23)) {
      bits = static_cast<std::uint32_t>(r.significand);
    } else {
      const int single_biased = r.exponent + 23 + 127;
      if (single_biased >= 255) return {error::overflow, 0, 0};
      bits = (static_cast<std::uint32_t>(single_biased) << 23) |
             (static_cast<std::uint32_t>(r.significand) & 0x7FFFFFu);
    }
  }
  if (negative) bits |= 0x80000000u;
  return {0, bits, 0};
}

std::string generated_number_text(std::uint64_t index) {
  // Everything about a text follows from its index, so a mismatch can be made again and the
  // workers share no generator. The odd multiplier gives different indexes different starting
  // states.
  random_bits r{index * 0xD1B54A32D192ED03ull + 0x5EED};
  std::string s;
  if (r.below(4) == 0) {
    for (int n = 1 + r.below(3); n > 0; --n) s += r.pick(blanks);
  }
  // Of a hundred texts about 14 are based numbers, 10 whole numbers near a limit and 76 decimal
  // ones. The steps below that ask for a kind of 14 or more put blanks only where the reader
  // passes over them.
  const int kind = r.below(100);
  std::string number;
  if (kind < 14) {
    number = based_text(r);
  } else if (kind < 24) {
    number = whole_text(r);
  } else {
    number = decimal_text(r);
  }
  if (kind >= 14 && r.below(6) == 0) {
    // Blanks, tabs, line feeds and carriage returns inside the number.
    for (int n = 1 + r.below(3); n > 0; --n) {
      number.insert(static_cast<std::size_t>(r.below(static_cast<int>(number.size()) + 1)), 1,
                    r.pick(blanks));
    }
  }
  if (kind >= 14 && r.below(40) == 0) {
    // A long run of blanks, so that the 255 characters value_of_text looks at
    // end inside the number.
    number.insert(static_cast<std::size_t>(r.below(static_cast<int>(number.size()) + 1)),
                  230 + r.count(40), ' ');
  }
  s += number;
  // A suffix for a quarter of the texts, for a decimal number at times after blanks.
  if (r.below(4) == 0) {
    if (kind >= 14 && r.below(4) == 0) s += r.pick(blanks);
    s += r.pick("!#%&");
  }
  if (r.below(3) == 0) {
    // What follows the number: some of it must be left alone, and some, such as "5" or "E", may
    // become part of it. The 13 here and in the call below must stay the same.
    static constexpr std::string_view after[] = {",", "x", " ", "5",  ".",  "E",  "!",
                                                 "%", "&", "H", " 7", "e-", "1,2"};
    s += after[r.below(13)];
  }
  if (r.below(50) == 0)
    s.insert(static_cast<std::size_t>(r.below(static_cast<int>(s.size()) + 1)), 1, '\0');
  return s;
}

namespace {

reading actual_read_number(std::string_view chars) {
  std::size_t pos = 0;
  // An error becomes a reading with its number and zeros for the rest, the same form as the
  // model's, so same() can compare both outcomes.
  try {
    const double v = read_number(chars, pos);
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return {0, bits, pos};
  } catch (const fatal_error& e) {
    return {e.number, 0, 0};
  }
}

reading actual_value_of_text(std::string_view chars) {
  try {
    const double v = value_of_text(chars);
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return {0, bits, 0};
  } catch (const fatal_error& e) {
    return {e.number, 0, 0};
  }
}

reading actual_round_to_single(std::uint64_t double_bits) {
  double d;
  std::memcpy(&d, &double_bits, sizeof d);
  try {
    const float f = round_to_single(d, {segment::console, 0});
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return {0, bits, 0};
  } catch (const fatal_error& e) {
    return {e.number, 0, 0};
  }
}

bool same(const reading& a, const reading& b) {
  // Bits are compared instead of values, so plus and minus zero count as different.
  return a.error == b.error && a.bits == b.bits && a.end == b.end;
}

std::string shown(std::string_view chars) {
  std::string out = "'";
  for (const char c : chars) {
    char buffer[8];
    // The backslash is written in hex as well, so an escape in the output cannot be confused with
    // the text's own characters.
    if (c >= 32 && c < 127 && c != '\\') {
      out += c;
    } else {
      std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned char>(c));
      out += buffer;
    }
  }
  return out + "'";
}

std::string shown(const reading& r) {
  char buffer[96];
  if (r.error != 0) {
    std::snprintf(buffer, sizeof buffer, "error %d", r.error);
  } else {
    std::snprintf(buffer, sizeof buffer, "bits %016llx end %zu",
                  static_cast<unsigned long long>(r.bits), r.end);
  }
  return buffer;
}

}  // namespace

check_result check_number_reader(std::uint64_t stride, unsigned threads) {
  if (stride == 0) stride = 1;
  threads = std::max(1u, threads);
  // Rounded up, so index 0 is included and a last incomplete stride still counts: 10 texts with a
  // stride of 4 give 3, the indexes 0, 4 and 8.
  const std::uint64_t count = (generated_number_texts + stride - 1) / stride;
  // Sized before the threads start and not changed after. Each worker writes only to its own
  // element, so no lock is needed.
  std::vector<check_result> parts(threads);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      check_result& part = parts[t];
      auto note = [&](const std::string& what, std::string_view chars, const reading& expected,
                      const reading& got) {
        ++part.mismatches;
        if (part.first_mismatches.size() < 5) {
          part.first_mismatches.push_back(what + " " + shown(chars) + ": expected " +
                                          shown(expected) + ", got " + shown(got));
        }
      };
      // The workers take turns over the sample: with 3 threads the first has 0, 3, 6 and so on.
      // Every position is handled once, whatever the number of threads.
      for (std::uint64_t j = t; j < count; j += threads) {
        const std::string chars = generated_number_text(j * stride);
        ++part.checked;
        const reading expected = model_read_number(chars, 0);
        const reading got = actual_read_number(chars);
        if (!same(expected, got)) note("read_number", chars, expected, got);
        const reading expected_text = model_value_of_text(chars);
        reading got_text = actual_value_of_text(chars);
        reading expected_text_value = expected_text;
        // value_of_text does not report where it stopped, so the model's end is cleared before the
        // comparison.
        expected_text_value.end = 0;
        if (!same(expected_text_value, got_text)) {
          note("value_of_text", chars, expected_text_value, got_text);
        }
        // Without a value on both sides there is nothing to round, and the difference itself has
        // been noted already.
        if (expected.error == 0 && got.error == 0) {
          const reading expected_single = model_round_to_single(expected.bits);
          const reading got_single = actual_round_to_single(got.bits);
          if (!same(expected_single, got_single)) {
            note("round_to_single", chars, expected_single, got_single);
          }
        }
      }
    });
  }
  // The parts may be read only after all workers have ended.
  for (std::thread& w : workers) w.join();
  check_result total;
  for (const check_result& part : parts) {
    total.checked += part.checked;
    total.mismatches += part.mismatches;
    for (const std::string& m : part.first_mismatches) {
      // The list is cut at 10, but the counts above cover all the workers' mismatches.
      if (total.first_mismatches.size() < 10) total.first_mismatches.push_back(m);
    }
  }
  return total;
}

namespace {
// Its constructor adds the check to registered_checks() during static initialisation, so no other
// code has to name it.
const check_registration registration{{"number reader (generated texts)", check_number_reader}};
}  // namespace

}  // namespace verbanum::oracle
