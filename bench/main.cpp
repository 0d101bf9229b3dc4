// Runs every benchmark, then prints each figure beside its reference and the
// ratio of the two, with the goal the figure is held to and whether it met it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A value taken from a benchmark's counter, or a fixed number.
struct measure {
  std::string benchmark;  // empty: `fixed` is the value
  std::string counter;
  double fixed = 0;
};

struct figure {
  std::string name;
  measure value;
  measure reference;
  std::string goal;
};

const std::vector<figure> figures = {
    {"format_number single, ns per value",
     {"format_number_single", "ns_per_value"},
     {"to_chars_single", "ns_per_value"},
     "ratio <= 1.5"},
    {"format_number double, ns per value",
     {"format_number_double", "ns_per_value"},
     {"to_chars_double", "ns_per_value"},
     "ratio <= 1.5"},
    {"value_of_text beside strtod, ns per text",
     {"value_of_text_to_strtod_ratio", "value_of_text_ns"},
     {"value_of_text_to_strtod_ratio", "strtod_ns"},
     "ratio <= 1"},
    {"terminal bytes of the typical run beside characters shown",
     {"terminal_bytes_of_the_typical_run/iterations:20", "terminal_bytes"},
     {"terminal_bytes_of_the_typical_run/iterations:20", "characters_shown"},
     "small"},
    {"terminal bytes, one character typed after 200",
     {"typed_at_the_end_of_a_200_character_line", "terminal_bytes"},
     {"", "", 16},
     "ratio <= 1"},
    {"terminal bytes, one character inserted before 200",
     {"inserted_at_the_start_of_a_200_character_line", "terminal_bytes"},
     {"inserted_at_the_start_of_a_200_character_line", "changed_tail"},
     "ratio <= 1"},
    {"system calls per stored record, batch of 1,000 stores",
     {"system_calls_of_a_redirected_batch/iterations:1", "calls_per_store"},
     {"", "", 20},
     "ratio <= 1"},
    {"system calls per character typed at a terminal",
     {"system_calls_of_typing/iterations:1", "calls_per_character"},
     {"", "", 3},
     "ratio <= 1"},
    {"key to echo on a pty, median us, beside cat in cooked mode",
     {"echo_latency/iterations:1", "program_us"},
     {"echo_latency/iterations:1", "cat_us"},
     "small"},
    {"peak memory of the typical run, KiB, beside 4 MiB",
     {"peak_memory_of_the_typical_run/iterations:5", "program_kib"},
     {"", "", 4096},
     "ratio <= 1"},
    {"peak memory of the typical run, KiB, beside the device build",
     {"peak_memory_of_the_typical_run/iterations:5", "program_kib"},
     {"peak_memory_of_the_typical_run/iterations:5", "device_build_kib"},
     "small"},
    {"--version, median us, beside the device build",
     {"start_up_of_version/iterations:1", "program_us"},
     {"start_up_of_version/iterations:1", "device_build_us"},
     "ratio <= 1.2"},
    {"start to the first prompt on a pty, median us, beside device",
     {"start_up_to_the_first_prompt/iterations:1", "program_us"},
     {"start_up_to_the_first_prompt/iterations:1", "device_build_us"},
     "ratio <= 1.2"},
};

// Keeps every counter of every run while the console shows them as usual.
class collecting_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      for (const auto& [name, counter] : run.counters) {
        counters[run.benchmark_name()][name] = counter.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, std::map<std::string, double>> counters;
};

bool value_of(const collecting_reporter& r, const measure& m, double& value) {
  if (m.benchmark.empty()) {
    value = m.fixed;
    return true;
  }
  const auto bench = r.counters.find(m.benchmark);
  if (bench == r.counters.end()) return false;
  const auto counter = bench->second.find(m.counter);
  if (counter == bench->second.end()) return false;
  value = counter->second;
  return true;
}

// "met" or "MISSED" for a goal of the form "ratio <= limit"; nothing for a
// figure that is only watched.
const char* verdict(const std::string& goal, double ratio) {
  constexpr std::string_view bounded = "ratio <= ";
  if (goal.rfind(bounded, 0) != 0) return "";
  return ratio <= std::stod(goal.substr(bounded.size())) ? "met" : "MISSED";
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  collecting_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-58s %12s %12s %8s  %-13s %s\n", "figure", "value", "reference", "ratio", "goal",
              "");
  for (const figure& f : figures) {
    double value = 0, reference = 0;
    if (!value_of(reporter, f.value, value) || !value_of(reporter, f.reference, reference)) {
      std::printf("%-58s %12s\n", f.name.c_str(), "not run");
      continue;
    }
    const double ratio = reference != 0 ? value / reference : 0.0;
    std::printf("%-58s %12.2f %12.2f %8.2f  %-13s %s\n", f.name.c_str(), value, reference, ratio,
                f.goal.c_str(), verdict(f.goal, ratio));
  }
  benchmark::Shutdown();
  return 0;
}
