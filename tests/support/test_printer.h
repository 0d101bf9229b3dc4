#pragma once
// A pseudo-terminal standing for the printer: PRINTER.DEV in a folder links
// to its device, and the test reads what the program sent.
#include <filesystem>
#include <string>

namespace verbanum::testing {

class test_printer {
 public:
  explicit test_printer(const std::filesystem::path& folder);
  ~test_printer();
  test_printer(const test_printer&) = delete;
  test_printer& operator=(const test_printer&) = delete;
  // Every byte sent so far (the program has ended, so nothing is in flight).
  std::string received();

 private:
  int master_ = -1;
  int slave_ = -1;
};

}  // namespace verbanum::testing
