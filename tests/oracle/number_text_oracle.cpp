// The number text oracle and the two exactness checks of format_number.
#include "oracle/number_text_oracle.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <thread>

#include "oracle/checks.h"

namespace verbanum::oracle {

namespace {

// An unsigned integer in base 10^9, least significant limb first. The largest
// one needed is 2^53 * 5^1074, about 10^767: 86 limbs.
struct decimal_integer {
  static constexpr std::uint32_t base = 1000000000;
  std::array<std::uint32_t, 96> limb;
  int count;
};

decimal_integer make_decimal_integer(std::uint64_t v) {
  decimal_integer n{};
  n.count = 0;
  do {
    n.limb[n.count++] = static_cast<std::uint32_t>(v % decimal_integer::base);
    v /= decimal_integer::base;
  } while (v != 0);
  return n;
}

// `factor` below 2^32, so a limb times it plus the carry stays below 2^64.
void multiply(decimal_integer& n, std::uint64_t factor) {
  std::uint64_t carry = 0;
  for (int i = 0; i < n.count; ++i) {
    const std::uint64_t p = n.limb[i] * factor + carry;
    n.limb[i] = static_cast<std::uint32_t>(p % decimal_integer::base);
    carry = p / decimal_integer::base;
  }
  while (carry != 0) {
    n.limb[n.count++] = static_cast<std::uint32_t>(carry % decimal_integer::base);
    carry /= decimal_integer::base;
  }
}

void multiply_by_power(decimal_integer& n, std::uint64_t radix, int power) {
  // The largest power of `radix` (2 or 5) below 2^32, used in chunks.
  int chunk = 0;
  std::uint64_t chunk_factor = 1;
  while (chunk_factor * radix < (std::uint64_t{1} << 32)) {
    chunk_factor *= radix;
    ++chunk;
  }
  for (; power >= chunk; power -= chunk) multiply(n, chunk_factor);
  std::uint64_t rest = 1;
  for (; power > 0; --power) rest *= radix;
  if (rest != 1) multiply(n, rest);
}

// All decimal digits of a positive finite value: value = 0.D * 10^point.
struct exact_decimal {
  std::string digits;
  int point;
};

exact_decimal expand(double magnitude) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(magnitude);
  const int biased = static_cast<int>(bits >> 52);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  int k = -1074;
  if (biased != 0) {
    m |= std::uint64_t{1} << 52;
    k = biased - 1075;
  }
  while ((m & 1) == 0 && k < 0) {
    m >>= 1;
    ++k;
  }
  // m * 2^k is m * 2^k as an integer, or m * 5^-k * 10^k.
  decimal_integer n = make_decimal_integer(m);
  int shift = 0;
  if (k >= 0) {
    multiply_by_power(n, 2, k);
  } else {
    multiply_by_power(n, 5, -k);
    shift = k;
  }
  exact_decimal d;
  char group[16];
  std::snprintf(group, sizeof group, "%u", n.limb[n.count - 1]);
  d.digits = group;
  for (int i = n.count - 2; i >= 0; --i) {
    std::snprintf(group, sizeof group, "%09u", n.limb[i]);
    d.digits += group;
  }
  d.point = static_cast<int>(d.digits.size()) + shift;
  return d;
}

constexpr std::uint64_t power_of_ten(int p) {
  std::uint64_t r = 1;
  while (p-- > 0) r *= 10;
  return r;
}

}  // namespace

std::string expected_number_text(double value, number_kind kind) {
  if (value == 0) return " 0";
  const std::string sign = value < 0 ? "-" : " ";
  const exact_decimal d = expand(std::fabs(value));

  // Sixteen digits as an integer r, value about r * 10^(point - 16); ties
  // go to the even one.
  std::string head = d.digits.substr(0, 16);
  head.resize(16, '0');
  std::uint64_t r = std::stoull(head);
  int point = d.point;
  if (d.digits.size() > 16) {
    const char next = d.digits[16];
    const bool beyond = d.digits.find_first_not_of('0', 17) != std::string::npos;
    if (next > '5' || (next == '5' && (beyond || r % 2 == 1))) ++r;
  }
  if (r == power_of_ten(16)) {
    r = power_of_ten(15);
    ++point;
  }

  int digit_count = 16;
  int m = 16;
  char letter = 'D';
  if (kind == number_kind::single_kind) {
    // The first eight digits, then half up on the eighth.
    r = (r / power_of_ten(8) + 5) / 10;
    if (r == power_of_ten(7)) {
      r = power_of_ten(6);
      ++point;
    }
    digit_count = 7;
    m = 7;
    letter = 'E';
  }
  // value = r * 10^low, with r free of trailing zeros.
  int low = point - digit_count;
  while (r % 10 == 0) {
    r /= 10;
    ++low;
  }
  const std::string digits = std::to_string(r);
  const int high = low + static_cast<int>(digits.size()) - 1;  // position of the first digit

  if (high <= m - 1 && low >= -m) {
    // Digit positions from the highest (at least the units) down to the lowest.
    auto digit_at = [&](int position) {
      return position < low || position > high ? '0' : digits[high - position];
    };
    std::string body;
    for (int position = high; position >= 0; --position) body += digit_at(position);
    if (low < 0) {
      body += '.';
      for (int position = -1; position >= low; --position) body += digit_at(position);
    }
    return sign + body;
  }
  std::string body = digits.substr(0, 1);
  if (digits.size() > 1) body += "." + digits.substr(1);
  char exponent[16];
  std::snprintf(exponent, sizeof exponent, "%c%c%02d", letter, high < 0 ? '-' : '+',
                std::abs(high));
  return sign + body + exponent;
}

namespace {

constexpr std::size_t example_limit = 8;

std::string describe(double value, const std::string& got, const std::string& expected) {
  char line[160];
  std::snprintf(line, sizeof line, "%a (%.17g): got \"%s\", expected \"%s\"", value, value,
                got.c_str(), expected.c_str());
  return line;
}

void compare(double value, number_kind kind, check_result& result) {
  const std::string got(format_number(value, kind).view());
  const std::string expected = expected_number_text(value, kind);
  ++result.checked;
  if (got != expected) {
    ++result.mismatches;
    if (result.first_mismatches.size() < example_limit) {
      result.first_mismatches.push_back(describe(value, got, expected));
    }
  }
}

void merge(check_result& into, const check_result& part) {
  into.checked += part.checked;
  into.mismatches += part.mismatches;
  for (const std::string& m : part.first_mismatches) {
    if (into.first_mismatches.size() < example_limit) into.first_mismatches.push_back(m);
  }
}

// Runs `work(part, result)` for parts 0 .. parts-1 spread over `threads`.
template <typename Work>
check_result run_parts(std::uint64_t parts, unsigned threads, Work work) {
  threads = std::max(1u, threads);
  std::vector<check_result> results(threads);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (std::uint64_t p = t; p < parts; p += threads) work(p, results[t]);
    });
  }
  for (std::thread& th : pool) th.join();
  check_result total;
  for (const check_result& r : results) merge(total, r);
  return total;
}

check_result check_all_singles(std::uint64_t stride, unsigned threads) {
  constexpr std::uint64_t patterns = std::uint64_t{1} << 32;
  const std::uint64_t samples = (patterns + stride - 1) / stride;
  constexpr std::uint64_t part_size = 1 << 12;
  return run_parts((samples + part_size - 1) / part_size, threads,
                   [&](std::uint64_t part, check_result& result) {
                     const std::uint64_t end = std::min(samples, (part + 1) * part_size);
                     for (std::uint64_t i = part * part_size; i < end; ++i) {
                       const auto bits = static_cast<std::uint32_t>(i * stride);
                       const float f = std::bit_cast<float>(bits);
                       if (std::isfinite(f)) compare(f, number_kind::single_kind, result);
                     }
                   });
}

// One random double from a mix of sources: arbitrary bit patterns, integers,
// everyday magnitudes, neighbours of powers of ten, exact ties at the 16th
// digit and short decimal fractions.
double random_double(std::mt19937_64& rng) {
  const std::uint64_t pick = rng() % 16;
  const double sign = rng() % 2 ? -1.0 : 1.0;
  if (pick < 8) {
    for (;;) {
      const double v = std::bit_cast<double>(rng());
      if (std::isfinite(v)) return v;
    }
  }
  if (pick < 10) {
    const unsigned width = 1 + rng() % 63;
    return sign * static_cast<double>(rng() >> (64 - width));
  }
  if (pick < 12) {
    std::uniform_real_distribution<double> exponent(-20.0, 20.0);
    return sign * std::pow(10.0, exponent(rng));
  }
  if (pick == 12) {
    char text[16];
    std::snprintf(text, sizeof text, "1e%d", static_cast<int>(rng() % 61) - 30);
    double v = std::strtod(text, nullptr);
    for (int steps = static_cast<int>(rng() % 7) - 3; steps != 0; steps += steps < 0 ? 1 : -1) {
      v = std::nextafter(v, steps < 0 ? 0.0 : HUGE_VAL);
    }
    return sign * v;
  }
  if (pick == 13) {
    // An odd m times 2^-c is m * 5^c * 10^-c exactly, ending in a 5; with
    // m * 5^c of 17 digits it lies halfway between two 16-digit numbers.
    const int c = 1 + static_cast<int>(rng() % 23);
    const double five_c = std::pow(5.0, c);
    const auto lo = static_cast<std::uint64_t>(std::ceil(1e16 / five_c));
    const auto hi = std::min(static_cast<std::uint64_t>(1e17 / five_c), std::uint64_t{1} << 53);
    const std::uint64_t m = (lo + rng() % (hi - lo)) | 1;
    return sign * std::ldexp(static_cast<double>(m), -c);
  }
  if (pick == 14) {
    for (;;) {
      const float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
      if (std::isfinite(f)) return f;
    }
  }
  const int places = static_cast<int>(rng() % 17);
  const std::uint64_t whole = rng() % power_of_ten(1 + static_cast<int>(rng() % 16));
  return sign * static_cast<double>(whole) / std::pow(10.0, places);
}

constexpr std::uint64_t random_doubles = 100'000'000;

check_result check_random_doubles(std::uint64_t stride, unsigned threads) {
  const std::uint64_t samples = random_doubles / stride;
  constexpr std::uint64_t part_size = 1 << 14;
  // Each part has its own seed, so the values do not depend on the threads.
  return run_parts((samples + part_size - 1) / part_size, threads,
                   [&](std::uint64_t part, check_result& result) {
                     std::mt19937_64 rng(0x5eed'0000'0000ULL + part);
                     const std::uint64_t end = std::min(samples, (part + 1) * part_size);
                     for (std::uint64_t i = part * part_size; i < end; ++i) {
                       compare(random_double(rng), number_kind::double_kind, result);
                     }
                   });
}

const check_registration singles{{"format single (all 2^32 patterns)", check_all_singles}};
const check_registration doubles{{"format double (random)", check_random_doubles}};

}  // namespace

}  // namespace verbanum::oracle
