// value_of_text beside strtod on the same texts: the reader should be at
// least as fast.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/numbers/number_reader.h"

namespace {

// Numbers as the register file and the operator write them: small integers,
// serials, record lines, and long digit strings with exponents.
const std::vector<std::string>& bench_texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> t;
    std::uint64_t state = 12345;
    auto next = [&state] {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      return state >> 33;
    };
    auto digits = [&](int n) {
      std::string s;
      s += static_cast<char>('1' + next() % 9);
      for (int i = 1; i < n; ++i) s += static_cast<char>('0' + next() % 10);
      return s;
    };
    for (int i = 0; i < 1024; ++i) {
      switch (i % 4) {
        case 0:
          t.push_back(digits(1 + static_cast<int>(next() % 3)));
          break;
        case 1: {
          std::string s = digits(6);
          s.insert(s.size() - 1, ".");
          t.push_back(s);
          break;
        }
        case 2:
          t.push_back(digits(1) + "," + "\"ABC!\"," + digits(6) + ".9");
          break;
        default: {
          std::string s = "-" + digits(1) + "." + digits(16) + "E";
          const int exponent = static_cast<int>(next() % 600) - 300;
          s += std::to_string(exponent);
          t.push_back(s);
        }
      }
    }
    return t;
  }();
  return texts;
}

// Time per text, shown in seconds with an SI prefix (n for nanoseconds).
void per_text(benchmark::State& state) {
  state.counters["per_text"] = benchmark::Counter(
      static_cast<double>(bench_texts().size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

double sum_value_of_text() {
  double sum = 0;
  for (const std::string& s : bench_texts()) sum += verbanum::value_of_text(s);
  return sum;
}

double sum_strtod() {
  double sum = 0;
  for (const std::string& s : bench_texts()) sum += std::strtod(s.c_str(), nullptr);
  return sum;
}

void value_of_text_bench(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sum_value_of_text());
  per_text(state);
}
BENCHMARK(value_of_text_bench);

void strtod_bench(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sum_strtod());
  per_text(state);
}
BENCHMARK(strtod_bench);

// Both over the same texts in alternation, and their ratio (below 1: the
// reader is faster).
void value_of_text_to_strtod_ratio(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  clock::duration reader{}, library{};
  for (auto _ : state) {
    const auto a = clock::now();
    benchmark::DoNotOptimize(sum_value_of_text());
    const auto b = clock::now();
    benchmark::DoNotOptimize(sum_strtod());
    reader += b - a;
    library += clock::now() - b;
  }
  const double texts = static_cast<double>(state.iterations() * bench_texts().size());
  state.counters["value_of_text_ns"] =
      std::chrono::duration<double, std::nano>(reader).count() / texts;
  state.counters["strtod_ns"] = std::chrono::duration<double, std::nano>(library).count() / texts;
  state.counters["ratio"] =
      static_cast<double>(reader.count()) / static_cast<double>(library.count());
}
BENCHMARK(value_of_text_to_strtod_ratio);

}  // namespace
