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
  // Has to equal the library's full run name, including what Args and Iterations append:
  // Args({200, 60}) on cpu_per_key makes cpu_per_key/200/60, and Iterations(20) adds
  // /iterations:20.
  std::string benchmark;  // empty: `fixed` is the value
  std::string counter;
  double fixed = 0;
};

// A row of the closing table. main() resolves both measures through value_of(), and the ratio is
// value over reference, so a smaller ratio is the better result.
struct figure {
  std::string name;
  measure value;
  measure reference;
  // Either "ratio <= " followed by a number, which verdict() checks, or some other text, which is
  // printed without a verdict.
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
    {"terminal bytes, a letter typed after 200 varied ones",
     {"bytes_of_key/typed_at_the_end", "terminal_bytes"},
     {"", "", 16},
     "ratio <= 1"},
    {"terminal bytes, a letter inserted before 200 varied ones",
     {"bytes_of_key/inserted_at_the_start", "terminal_bytes"},
     {"", "", 40},
     "ratio <= 1"},
    {"terminal bytes, Del at the start of 200 varied letters",
     {"bytes_of_key/deleted_at_the_start", "terminal_bytes"},
     {"", "", 40},
     "ratio <= 1"},
    {"terminal bytes, Left at the end of 200 varied letters",
     {"bytes_of_key/left_at_the_end", "terminal_bytes"},
     {"", "", 3},
     "ratio <= 1"},
    {"terminal bytes, Backspace at the end of 200 varied letters",
     {"bytes_of_key/backspace_at_the_end", "terminal_bytes"},
     {"", "", 6},
     "ratio <= 1"},
    {"terminal bytes, Home from the end of 200 varied letters",
     {"bytes_of_key/home_from_the_end", "terminal_bytes"},
     {"", "", 8},
     "ratio <= 1"},
    {"terminal bytes, End from the start of 200 varied letters",
     {"bytes_of_key/end_from_the_start", "terminal_bytes"},
     {"", "", 8},
     "small"},
    {"terminal bytes, a letter inserted before 200, filled window",
     {"bytes_of_key_on_a_filled_window/inserted_at_the_start", "terminal_bytes"},
     {"", "", 40},
     "ratio <= 1"},
    {"terminal bytes, Del at the start of 200, filled window",
     {"bytes_of_key_on_a_filled_window/deleted_at_the_start", "terminal_bytes"},
     {"", "", 40},
     "ratio <= 1"},
    {"terminal bytes, resize 80 to 60 columns at 202, rewrapping",
     {"bytes_of_a_resize/from_80_to_60_columns_rewrapped", "terminal_bytes"},
     {"", "", 221},
     "ratio <= 1"},
    {"terminal bytes, resize 80 to 60 columns at 202, cutting",
     {"bytes_of_a_resize/from_80_to_60_columns_cut", "terminal_bytes"},
     {"", "", 221},
     "ratio <= 1"},
    {"CPU ns per key on 200 letters, 200x60 beside 80x25",
     {"cpu_per_key/200/60", "ns_per_key"},
     {"cpu_per_key/80/25", "ns_per_key"},
     "ratio <= 1.05"},
    // A store and its read-back are one span under the register's lock:
    // the lock and the look at the name once, the copy locked before its
    // rename and read back through its handle, the folder kept open between
    // stores. At most 20 (19.2 before the lock, 23.2 with two spans).
    {"system calls per stored record, batch of 1,000 stores",
     {"system_calls_of_a_redirected_batch/iterations:1", "calls_per_store"},
     {"", "", 20},
     "ratio <= 1"},
    // Watched beside the build before the lock, measured apart (README).
    {"wall ms of a batch of 1,000 stores, median",
     {"wall_time_of_a_redirected_batch/iterations:7/real_time", "ms"},
     {"", "", 1},
     "watched"},
    {"CPU us per store, 100,000 stores in one run beside 1,000",
     {"cost_per_store_in_one_run/iterations:1", "per_store_100000_us"},
     {"cost_per_store_in_one_run/iterations:1", "per_store_1000_us"},
     "ratio <= 1.1"},
    // The one-byte read that waits (nothing is taken from the terminal that
    // the run does not use) and the echo's write, as libedit does.
    {"system calls per character typed at a terminal",
     {"system_calls_of_typing/iterations:1", "calls_per_character"},
     {"", "", 2},
     "ratio <= 1"},
    {"system calls per character, beside libedit",
     {"line_editors_side_by_side/iterations:1", "verbanum_calls"},
     {"line_editors_side_by_side/iterations:1", "libedit_calls"},
     "ratio <= 1"},
    {"system calls per character, beside GNU readline",
     {"line_editors_side_by_side/iterations:1", "verbanum_calls"},
     {"line_editors_side_by_side/iterations:1", "readline_calls"},
     "ratio <= 1"},
    {"key to echo, median us, beside libedit",
     {"line_editors_side_by_side/iterations:1", "verbanum_us"},
     {"line_editors_side_by_side/iterations:1", "libedit_us"},
     "ratio <= 1"},
    {"key to echo, median us, beside GNU readline",
     {"line_editors_side_by_side/iterations:1", "verbanum_us"},
     {"line_editors_side_by_side/iterations:1", "readline_us"},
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
        // Keyed by name, so a later run of the same name overwrites the earlier value. A run that
        // carries no counters adds no entry, and value_of() then finds nothing for it.
        counters[run.benchmark_name()][name] = counter.value;
      }
    }
    // The base class does the console printing; without this call the runs would be collected but
    // not shown.
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, std::map<std::string, double>> counters;
};

// Returns false, leaving value untouched, when the benchmark or its counter was not recorded, for
// instance because a filter on the command line left it out.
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
  // The trailing space belongs to the prefix: its 9 characters are cut off, so "ratio <= 1.5"
  // leaves "1.5" for stod.
  constexpr std::string_view bounded = "ratio <= ";
  if (goal.rfind(bounded, 0) != 0) return "";
  // The limit itself counts as met. The unrounded ratio is compared, so 1.004 against "ratio <= 1"
  // prints as 1.00 and still reads MISSED. stod throws if no number follows the prefix.
  return ratio <= std::stod(goal.substr(bounded.size())) ? "met" : "MISSED";
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  collecting_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The widths repeat those of the row format below and have to change with it; the empty last
  // heading stands over the verdict.
  std::printf("\n%-58s %12s %12s %8s  %-13s %s\n", "figure", "value", "reference", "ratio", "goal",
              "");
  for (const figure& f : figures) {
    double value = 0, reference = 0;
    // One missing side is enough to leave the row without figures, since no ratio can be formed.
    if (!value_of(reporter, f.value, value) || !value_of(reporter, f.reference, reference)) {
      std::printf("%-58s %12s\n", f.name.c_str(), "not run");
      continue;
    }
    // Avoids dividing by a reference that came out as zero; the ratio is then shown as 0.00.
    const double ratio = reference != 0 ? value / reference : 0.0;
    std::printf("%-58s %12.2f %12.2f %8.2f  %-13s %s\n", f.name.c_str(), value, reference, ratio,
                f.goal.c_str(), verdict(f.goal, ratio));
  }
  benchmark::Shutdown();
  // A missed goal shows only in the table; the exit status stays 0.
  return 0;
}
