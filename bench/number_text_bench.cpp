// format_number beside the standard library's 16-significant-digit
// conversion, on the same values, in nanoseconds per value.
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "console/numbers/number_text.h"

namespace {

using verbanum::number_kind;

constexpr std::size_t value_count = 4096;

// Half arbitrary finite bit patterns, half everyday magnitudes.
template <typename Float, typename Bits>
std::vector<double> make_values() {
  // The seed is fixed, so that one build converts the same values on every run.
  std::mt19937_64 rng(4);
  std::uniform_real_distribution<double> exponent(-8.0, 8.0);
  std::vector<double> values;
  while (values.size() < value_count) {
    // Even positions take a bit pattern, odd ones a magnitude. A rejected NaN or infinity leaves
    // the size unchanged, so the same position is tried again and the halves stay equal at 2048
    // each.
    if (values.size() % 2 == 0) {
      const Float v = std::bit_cast<Float>(static_cast<Bits>(rng()));
      if (std::isfinite(v)) values.push_back(v);
    } else {
      // A uniform exponent spreads the values evenly over the decades from 1e-8 to 1e8; the cast
      // rounds them to what Float can hold.
      values.push_back(static_cast<Float>(std::pow(10.0, exponent(rng))));
    }
  }
  return values;
}

const std::vector<double>& single_values() {
  // Built on the first call, which happens while the arguments of run() are evaluated and so
  // before its clock starts.
  static const std::vector<double> values = make_values<float, std::uint32_t>();
  return values;
}

const std::vector<double>& double_values() {
  static const std::vector<double> values = make_values<double, std::uint64_t>();
  return values;
}

template <typename Convert>
void run(benchmark::State& state, const std::vector<double>& values, Convert convert) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (const double v : values) convert(v);
  }
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  const auto converted = static_cast<double>(state.iterations()) * values.size();
  state.counters["ns_per_value"] = spent.count() / converted;
  state.SetItemsProcessed(static_cast<std::int64_t>(converted));
}

void format_one(double v, number_kind kind) {
  verbanum::number_text t = format_number(v, kind);
  benchmark::DoNotOptimize(t);
}

void to_chars_one(double v) {
  // Room for the longest result: sign, digit, point, 15 decimals and an exponent such as e-308
  // make 23 characters.
  char buffer[32];
  const std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific, 15);
  benchmark::DoNotOptimize(r);
  benchmark::DoNotOptimize(buffer);
}

void format_number_single(benchmark::State& state) {
  run(state, single_values(), [](double v) { format_one(v, number_kind::single_kind); });
}

void to_chars_single(benchmark::State& state) {
  run(state, single_values(), to_chars_one);
}

void format_number_double(benchmark::State& state) {
  run(state, double_values(), [](double v) { format_one(v, number_kind::double_kind); });
}

void to_chars_double(benchmark::State& state) {
  run(state, double_values(), to_chars_one);
}

BENCHMARK(format_number_single);
BENCHMARK(to_chars_single);
BENCHMARK(format_number_double);
BENCHMARK(to_chars_double);

}  // namespace
