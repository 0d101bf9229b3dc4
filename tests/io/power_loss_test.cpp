// A store cut by a loss of power after any of its file requests: every
// contents the disk may then hold, as far as the file system had put it
// there, has the old line or the new one whole, and once the store is done
// only the new one. A copy renamed over the register holds either file
// exactly; written in place, the first line read is the old or the new one,
// whatever else follows it in the file, unless both pass one disk block.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "console/screen/output.h"
#include "io/channels.h"
#include "io/file_replacement.h"
#include "ports/ports.h"
#include "ports/printer_port.h"
#include "register/register_file.h"
#include "support/power_loss_disk.h"

namespace verbanum::testing {
namespace {

// A line of `length` bytes, its letters telling it from any other line.
std::string line_of(std::size_t length, char first) {
  std::string line;
  for (std::size_t i = 0; i < length; ++i) line += static_cast<char>(first + i % 13);
  return line;
}

// The first line with its CR LF as a reader finds it, or all of the bytes
// when no CR LF ends one.
std::string first_line_of(const std::string& bytes) {
  const auto end = bytes.find("\r\n");
  return end == std::string::npos ? bytes : bytes.substr(0, end + 2);
}

std::string shown(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '\r') {
      out += "<CR>";
    } else if (c == '\n') {
      out += "<LF>";
    } else if (c == '\0') {
      out += "<0>";
    } else {
      out += c;
    }
  }
  return out.size() > 200 ? out.substr(0, 90) + "..." + out.substr(out.size() - 90) : out;
}

struct route_case {
  const char* name;
  power_loss_disk::options disk;
  bool in_place;
  std::vector<std::size_t> lengths;  // the register's line, then each line stored in turn
};

std::string case_name(const ::testing::TestParamInfo<route_case>& info) {
  std::string name;
  for (const char* c = info.param.name; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) {
      name += *c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  return name;
}

void PrintTo(const route_case& c, std::ostream* out) {
  *out << c.name;
}

class power_loss : public ::testing::TestWithParam<route_case> {
 protected:
  void SetUp() override {
    forget_files_written_in_place();
    host::install({nullptr, nullptr, &disk, &host::device_printer_port("PRINTER.DEV"), nullptr});
  }
  void TearDown() override {
    try {
      close_all_channels();
    } catch (const fatal_error&) {
    }
  }
  power_loss_disk disk{GetParam().disk};
};

void store(const std::string& line) {
  open_channel("SERIAL.DAT", 1, channel_mode::writing);
  select_output_channel(1);
  destination& to = current_destination();
  to.put_text(line);
  to.end_line();
  to.end_statement();
  close_channels({1});
}

TEST_P(power_loss, every_state_holds_the_old_line_or_the_new_one) {
  const route_case& c = GetParam();
  std::string old_file = line_of(c.lengths.front(), 'a') + "\r\n";
  disk.put_file("SERIAL.DAT", old_file);
  for (std::size_t n = 1; n < c.lengths.size(); ++n) {
    const std::string new_file = line_of(c.lengths[n], n % 2 == 1 ? 'N' : 'a') + "\r\n";
    SCOPED_TRACE(std::to_string(old_file.size()) + " bytes, then " +
                 std::to_string(new_file.size()));
    disk.requests.clear();
    std::size_t states = 0;
    disk.after_each = [&] {
      for (const std::string& state : disk.after_power_loss("SERIAL.DAT")) {
        ++states;
        const std::string& whole = c.in_place ? first_line_of(state) : state;
        EXPECT_TRUE(whole == old_file || whole == new_file)
            << "after " << disk.requests.size() << " requests, the last " << disk.requests.back()
            << ": " << shown(state);
      }
    };
    store(line_of(c.lengths[n], n % 2 == 1 ? 'N' : 'a'));
    disk.after_each = nullptr;
    // Each request left one state at least, most of them several.
    EXPECT_GT(states, disk.requests.size());
    EXPECT_EQ(disk.contents("SERIAL.DAT"), new_file);
    // Read back and shown: from here on only the new line, exactly.
    open_channel("SERIAL.DAT", 1, channel_mode::reading);
    select_input_channel(1);
    EXPECT_EQ(std::string(read_channel_line().view()) + "\r\n", new_file);
    close_channels({1});
    EXPECT_EQ(disk.after_power_loss("SERIAL.DAT"), std::set<std::string>{new_file});
    old_file = new_file;
  }
}

// The closing line that an end other than the orderly one writes after a
// store goes by the same routes: cut by a loss of power anywhere, the
// register holds the record line or the closing line, whole.
TEST_P(power_loss, the_closing_line_of_an_abnormal_end_is_old_or_new) {
  const route_case& c = GetParam();
  const std::string record = "7,\"C!\",67006";
  const std::string earlier = "6,\"" + line_of(c.lengths.back(), 'a') + "\"";
  disk.put_file("SERIAL.DAT", record + "\r\n");
  const std::string closing = "7,\"" + record + earlier + "\"\r\n";
  std::size_t states = 0;
  disk.after_each = [&] {
    for (const std::string& state : disk.after_power_loss("SERIAL.DAT")) {
      ++states;
      const std::string& whole = c.in_place ? first_line_of(state) : state;
      EXPECT_TRUE(whole == record + "\r\n" || whole == closing)
          << "after " << disk.requests.size() << " requests, the last " << disk.requests.back()
          << ": " << shown(state);
    }
  };
  write_closing_line_at_end(text(record + earlier));
  disk.after_each = nullptr;
  EXPECT_GT(states, disk.requests.size());
  EXPECT_EQ(disk.contents("SERIAL.DAT"), closing);
  EXPECT_EQ(disk.after_power_loss("SERIAL.DAT"), std::set<std::string>{closing});
}

constexpr power_loss_disk::options unnamed{true, 0, 0};
constexpr power_loss_disk::options named{false, 0, 0};
constexpr power_loss_disk::options no_new_file{true, EACCES, 0};
constexpr power_loss_disk::options no_free_inode{true, ENOSPC, 0};
constexpr power_loss_disk::options mounted_on_its_own{true, 0, EBUSY};
constexpr power_loss_disk::options sticky_folder{true, 0, EPERM};
constexpr power_loss_disk::options hard_linked{true, 0, 0, 2};

// Lines of up to three blocks through a copy; in place, a line of one block
// (a CR LF included) over an old one of any length, and a line of several
// blocks over one of one block, longer and shorter.
INSTANTIATE_TEST_SUITE_P(
    power_loss, power_loss,
    ::testing::Values(
        route_case{"copy renamed over", unnamed, false, {15, 1300, 15, 510, 1024}},
        route_case{"named copy renamed over", named, false, {15, 1300, 15, 510}},
        route_case{"in place, no new file", no_new_file, true, {15, 300, 15, 510, 509}},
        route_case{"in place over a long line", no_new_file, true, {2000, 100, 200}},
        route_case{"in place, no free inode", no_free_inode, true, {400, 15, 300}},
        route_case{"in place, mounted on its own", mounted_on_its_own, true, {15, 500, 20, 510}},
        route_case{"in place, a long line over a short one",
                   no_new_file,
                   true,
                   {15, 1300, 20, 2600, 510, 1100}},
        route_case{"in place, a sticky folder", sticky_folder, true, {15, 1300, 20, 510}},
        route_case{"in place, a hard-linked register", hard_linked, true, {15, 1300, 20}}),
    case_name);

}  // namespace
}  // namespace verbanum::testing
