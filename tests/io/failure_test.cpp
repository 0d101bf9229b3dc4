// Failures of the host's files, scripted where they cannot be made real
// cheaply: the error number each gives, and that none of them costs the
// register its old line or leaves a stray file behind.
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lifecycle/ends.h"
#include "support/host_double.h"
#include "support/io_channel_fixture.h"
#include "support/scripted_file_system.h"

namespace verbanum::testing {
namespace {

class failure : public channel_fixture {
 protected:
  void SetUp() override {
    channel_fixture::SetUp();
    use_files(files);
  }
  scripted_file_system files{host::posix_file_system()};
};

const std::string new_line(1300, 'n');  // three write requests: 512, 512, 278

struct failure_case {
  const char* name;
  file_call call;
  int system_error;
  int nth;
  int error;
};

TEST_F(failure, a_failed_store_keeps_the_old_line_and_leaves_no_stray_file) {
  const std::vector<failure_case> cases = {
      {"lock conflict at the opening", file_call::open_for_writing, EBUSY, 1,
       error::permission_denied},
      {"write-protected medium", file_call::open_for_writing, EROFS, 1, error::permission_denied},
      {"no free handle at the opening", file_call::open_for_writing, EMFILE, 1,
       error::too_many_files},
      {"refused at the opening", file_call::open_for_writing, EACCES, 1,
       error::path_file_access_error},
      {"unit not present", file_call::open_for_writing, ENXIO, 1, error::device_unavailable},
      {"unknown failure at the opening", file_call::open_for_writing, EINVAL, 1,
       error::too_many_files},
      {"I/O error at the first write", file_call::write, EIO, 1, error::device_io_error},
      {"I/O error at the third write", file_call::write, EIO, 3, error::device_io_error},
      {"file too big at a write", file_call::write, EFBIG, 3, error::disk_full},
      {"lock conflict at a write", file_call::write, EAGAIN, 1, error::permission_denied},
      {"unknown failure at a write", file_call::write, EINVAL, 1, error::path_file_access_error},
      {"flush to disk fails", file_call::flush_to_disk, EIO, 1, error::device_io_error},
      {"flush finds the disk full", file_call::flush_to_disk, ENOSPC, 1, error::disk_full},
      {"permission bits refused", file_call::take_attributes, EPERM, 1,
       error::path_file_access_error},
      {"naming the copy fails", file_call::name_copy, EIO, 1, error::device_io_error},
      {"no room to name the copy", file_call::name_copy, ENOSPC, 1, error::disk_full},
      {"close fails", file_call::close, EIO, 1, error::device_io_error},
      {"rename refused", file_call::rename_over, EACCES, 1, error::path_file_access_error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("SERIAL.DAT", old_file);
    begin_run();
    files.reset();
    files.fail(c.call, c.system_error, c.nth);
    EXPECT_EQ(error_of([] { store_line(new_line); }), c.error);
    EXPECT_EQ(read_file("SERIAL.DAT"), old_file);
    EXPECT_EQ(names_in("."), std::vector<std::string>{"SERIAL.DAT"});
    // The channel is gone: the end of the run has nothing left to close.
    EXPECT_EQ(error_of([] { close_all_channels(); }), 0);
  }
}

// A register in a folder that takes no new file is written in place: never
// cut first, the whole line in one request at the close, then cut to its
// length.
TEST_F(failure, a_folder_that_takes_no_new_file_gets_the_line_in_place) {
  for (const std::string& line : {old_line.substr(0, 5), new_line}) {
    SCOPED_TRACE(line.size());
    write_file("SERIAL.DAT", old_file);
    begin_run();
    files.reset();
    files.fail(file_call::create_beside, EACCES);
    open_channel("SERIAL.DAT", 1, channel_mode::writing);
    select_output_channel(1);
    destination& to = current_destination();
    to.put_text(line);
    to.end_line();
    to.end_statement();
    EXPECT_EQ(read_file("SERIAL.DAT"), old_file) << "written before the close";
    close_channels({1});
    EXPECT_EQ(read_file("SERIAL.DAT"), line + "\r\n");
    // Longer than the first block, its bytes past the block go in first.
    const std::vector<std::size_t> parts =
        line.size() + 2 > 512 ? std::vector<std::size_t>{line.size() + 2 - 512, 512}
                              : std::vector<std::size_t>{line.size() + 2};
    EXPECT_EQ(files.write_sizes, parts);
    EXPECT_EQ(files.count(file_call::write), 0);
    EXPECT_EQ(names_in("."), std::vector<std::string>{"SERIAL.DAT"});
  }
  // Closed unused, it still loses its old contents.
  write_file("SERIAL.DAT", old_file);
  begin_run();
  files.reset();
  files.fail(file_call::create_beside, EPERM);
  open_channel("SERIAL.DAT", 1, channel_mode::writing);
  close_channels({1});
  EXPECT_EQ(read_file("SERIAL.DAT"), "");
}

// No room for a copy (no free inode, an inode quota, no free block for its
// bytes) while the register itself may be rewritten: in place, and the next
// store tries a copy again. Where the line does not fit in place either, 61
// and the old line stays.
TEST_F(failure, no_room_for_a_copy_gets_the_line_in_place) {
  struct room_case {
    const char* name;
    file_call call;
    int system_error;
    int nth;
  };
  const room_case cases[] = {
      {"no free inode", file_call::create_beside, ENOSPC, 1},
      {"an inode quota", file_call::create_beside, EDQUOT, 1},
      {"the disk full at the copy's first write", file_call::write, ENOSPC, 1},
      {"the disk full at the copy's second write", file_call::write, ENOSPC, 2},
      {"a block quota at the copy's write", file_call::write, EDQUOT, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("SERIAL.DAT", old_file);
    begin_run();
    files.reset();
    files.fail(c.call, c.system_error, c.nth);
    store_line(new_line);
    EXPECT_EQ(read_file("SERIAL.DAT"), new_line + "\r\n");
    EXPECT_EQ(files.count(file_call::write_at), 2);
    EXPECT_EQ(names_in("."), std::vector<std::string>{"SERIAL.DAT"});
    store_line(old_line);
    EXPECT_EQ(read_file("SERIAL.DAT"), old_file);
    EXPECT_EQ(files.count(file_call::create_beside), 2);
    EXPECT_EQ(files.count(file_call::rename_over), 1);
    EXPECT_EQ(names_in("."), std::vector<std::string>{"SERIAL.DAT"});

    write_file("SERIAL.DAT", old_file);
    files.reset();
    files.fail(c.call, c.system_error, c.nth);
    files.fail(file_call::write_at, c.system_error);
    EXPECT_EQ(error_of([] { store_line(new_line); }), error::disk_full);
    EXPECT_EQ(read_file("SERIAL.DAT"), old_file);
    EXPECT_EQ(names_in("."), std::vector<std::string>{"SERIAL.DAT"});
    EXPECT_EQ(error_of([] { close_all_channels(); }), 0);
  }
}

// Once a store has found that the register takes no copy, or that no copy
// can be renamed over it, the later stores of the run write it in place at
// once: no copy made, flushed and thrown away each time. A new run tries a
// copy again.
TEST_F(failure, a_register_that_takes_no_copy_is_written_in_place_at_once) {
  struct refusal_case {
    const char* name;
    file_call call;
    int system_error;
  };
  const refusal_case cases[] = {
      {"a folder that takes no new file", file_call::create_beside, EACCES},
      {"a folder where creating is not permitted", file_call::create_beside, EPERM},
      {"mounted on its own", file_call::rename_over, EBUSY},
      {"on another file system", file_call::rename_over, EXDEV},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    begin_run();
    write_file("SERIAL.DAT", old_file);
    files.reset();
    files.fail(c.call, c.system_error);
    store_line(new_line);
    const int creates = files.count(file_call::create_beside);
    const int flushes = files.count(file_call::flush_to_disk);
    for (const std::string& line : {old_line, new_line, std::string("1")}) {
      store_line(line);
      EXPECT_EQ(read_file("SERIAL.DAT"), line + "\r\n");
    }
    EXPECT_EQ(files.count(file_call::create_beside), creates);
    EXPECT_EQ(files.count(file_call::name_copy), c.call == file_call::rename_over ? 1 : 0);
    // Longer than a block, a line goes in in two parts.
    EXPECT_EQ(files.count(file_call::write_at), 6);
    // A shorter line and its cut, a longer one's new length and its two
    // parts, each flushed.
    EXPECT_EQ(files.count(file_call::flush_to_disk) - flushes, 7);
    EXPECT_EQ(names_in("."), std::vector<std::string>{"SERIAL.DAT"});
    // A new run makes a copy again.
    begin_run();
    store_line(old_line);
    EXPECT_EQ(files.count(file_call::create_beside), creates + 1);
    EXPECT_EQ(read_file("SERIAL.DAT"), old_file);
  }
}

// A file that cannot be renamed over (mounted on its own, or on another file
// system than its folder) is written in place as well, and the copy goes.
TEST_F(failure, a_file_that_cannot_be_renamed_over_gets_the_line_in_place) {
  const std::string long_old(2000, 'o');
  for (int system_error : {EBUSY, EXDEV}) {
    for (const std::string& old : {old_line, long_old}) {
      SCOPED_TRACE(std::to_string(system_error) + " over " + std::to_string(old.size()));
      write_file("SERIAL.DAT", old + "\r\n");
      begin_run();
      files.reset();
      files.fail(file_call::rename_over, system_error);
      store_line(new_line);
      EXPECT_EQ(read_file("SERIAL.DAT"), new_line + "\r\n");
      EXPECT_EQ(names_in("."), std::vector<std::string>{"SERIAL.DAT"});
      EXPECT_EQ(error_of([] { close_all_channels(); }), 0);
    }
  }
}

// Written in place, a failed write puts back the bytes it covered: the old
// line stays byte for byte, whether the new line is longer or shorter.
TEST_F(failure, a_failed_write_in_place_puts_the_old_line_back) {
  struct in_place_case {
    const char* name;
    std::string old_file;
    std::string line;
    int system_error;
    long taken;
    int error;
  };
  const std::string long_old = std::string(2000, 'o') + "\r\n";
  const std::vector<in_place_case> cases = {
      {"short write of a longer line", old_file, new_line, 0, 100, error::disk_full},
      {"short write past the old end", old_file, new_line, 0, 30, error::disk_full},
      {"short write of a shorter line", long_old, new_line, 0, 700, error::disk_full},
      {"nothing taken", old_file, new_line, 0, 0, error::disk_full},
      {"disk full", old_file, new_line, ENOSPC, 0, error::disk_full},
      {"I/O error", long_old, "1", EIO, 0, error::device_io_error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("SERIAL.DAT", c.old_file);
    begin_run();
    files.reset();
    files.fail(file_call::create_beside, EACCES);
    files.fail(file_call::write_at, c.system_error, 1, c.taken);
    EXPECT_EQ(error_of([&] { store_line(c.line); }), c.error);
    EXPECT_EQ(read_file("SERIAL.DAT"), c.old_file);
    EXPECT_EQ(error_of([] { close_all_channels(); }), 0);
  }
  // A longer line first makes room: where the file cannot grow, or the new
  // length cannot be put on disk, the old line stays byte for byte.
  for (const auto& [call, system_error] :
       {std::pair{file_call::truncate, ENOSPC}, std::pair{file_call::flush_to_disk, EIO}}) {
    SCOPED_TRACE(std::string("making room: ") + name_of(call));
    write_file("SERIAL.DAT", old_file);
    begin_run();
    files.reset();
    files.fail(file_call::create_beside, EACCES);
    files.fail(call, system_error);
    EXPECT_NE(error_of([] { store_line(new_line); }), 0);
    EXPECT_EQ(read_file("SERIAL.DAT"), old_file);
    EXPECT_EQ(files.count(file_call::write_at), 0);
    EXPECT_EQ(error_of([] { close_all_channels(); }), 0);
  }
  // After the line is whole in the file, a failure is reported as it is.
  for (file_call call : {file_call::flush_to_disk, file_call::truncate}) {
    SCOPED_TRACE(name_of(call));
    write_file("SERIAL.DAT", long_old);
    begin_run();
    files.reset();
    files.fail(file_call::create_beside, EACCES);
    files.fail(call, EIO);
    EXPECT_EQ(error_of([] { store_line(new_line); }), error::device_io_error);
    EXPECT_EQ(read_first_line(), new_line);
    EXPECT_EQ(error_of([] { close_all_channels(); }), 0);
  }
}

// The old bytes a failed write would have to put back are read first; where
// they cannot all be read back, nothing is written at all, so no short write
// can leave a new start before the old tail.
TEST_F(failure, an_old_line_that_cannot_be_read_back_stops_the_write_in_place) {
  struct read_back_case {
    const char* name;
    file_call call;
    int system_error;
    int nth;
    int error;
  };
  const std::string long_old = std::string(5000, 'o') + "\r\n";
  const std::string long_line(6000, 'n');  // the old bytes take two reads
  const std::vector<read_back_case> cases = {
      {"I/O error at the opening", file_call::open_for_reading, EIO, 1, error::device_io_error},
      {"no free handle", file_call::open_for_reading, EMFILE, 1, error::path_file_access_error},
      {"refused at the opening", file_call::open_for_reading, EACCES, 1,
       error::path_file_access_error},
      {"I/O error at the first read", file_call::read, EIO, 1, error::device_io_error},
      {"I/O error at the second read", file_call::read, EIO, 2, error::device_io_error},
      {"lock conflict at a read", file_call::read, EAGAIN, 2, error::permission_denied},
  };
  for (bool renamed_over : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (renamed_over ? ", mounted on its own" : ", no new file"));
      write_file("SERIAL.DAT", long_old);
      begin_run();
      files.reset();
      files.fail(renamed_over ? file_call::rename_over : file_call::create_beside,
                 renamed_over ? EBUSY : EACCES);
      files.fail(c.call, c.system_error, c.nth);
      EXPECT_EQ(error_of([&] { store_line(long_line); }), c.error);
      EXPECT_EQ(read_file("SERIAL.DAT"), long_old);
      EXPECT_EQ(files.count(file_call::write_at), 0);
      EXPECT_EQ(names_in("."), std::vector<std::string>{"SERIAL.DAT"});
      EXPECT_EQ(error_of([] { close_all_channels(); }), 0);
    }
  }
}

// The handles this process has open on `folder`.
int handles_on(const std::string& folder) {
  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path(), ignored) == folder) ++found;
  }
  return found;
}

// The folder, kept open from the sweep for stale copies to make the rename
// durable, is let go by a store that makes no rename.
TEST_F(failure, a_store_without_a_rename_lets_go_of_its_folder) {
  const std::string here = std::filesystem::canonical(".").string();
  struct let_go_case {
    const char* name;
    file_call call;
    int system_error;
    int error;
  };
  const std::vector<let_go_case> cases = {
      {"written in place, mounted on its own", file_call::rename_over, EBUSY, 0},
      {"written in place, no new file", file_call::create_beside, EACCES, 0},
      {"failed at a write", file_call::write, EIO, error::device_io_error},
      {"failed at the flush", file_call::flush_to_disk, EIO, error::device_io_error},
      {"failed at the rename", file_call::rename_over, EACCES, error::path_file_access_error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("SERIAL.DAT", old_file);
    begin_run();  // the first store of a run sweeps the folder
    begin_run();
    files.reset();
    files.fail(c.call, c.system_error);
    EXPECT_EQ(error_of([] { store_line(new_line); }), c.error);
    EXPECT_EQ(handles_on(here), 0);
    EXPECT_EQ(error_of([] { close_all_channels(); }), 0);
  }
}

// A request cut short by the signal that ends the run is no file error: the
// run ends by that signal, with the register as it was and nothing left.
// So does one whose wait the break key ended (a folder that stopped
// answering): the run breaks off.
TEST_F(failure, a_request_cut_short_by_a_signal_or_the_break_key_ends_the_run_by_it) {
  keyboard_double keyboard;
  host::install({nullptr, &keyboard, &files, &host::device_printer_port("PRINTER.DEV"), nullptr});
  const auto read_back = [] { read_first_line(); };
  const auto store = [] { store_line(new_line); };
  struct cut_case {
    const char* name;
    file_call call;
    bool in_place;
    std::function<void()> action;
  };
  const std::vector<cut_case> cases = {
      {"opening for reading (a FIFO)", file_call::open_for_reading, false, read_back},
      {"reading", file_call::read, false, read_back},
      {"opening for writing (a FIFO)", file_call::open_for_writing, false, store},
      {"making the copy", file_call::create_beside, false, store},
      {"writing the copy", file_call::write, false, store},
      {"flushing the copy", file_call::flush_to_disk, false, store},
      {"renaming the copy over the file", file_call::rename_over, false, store},
      {"writing in place", file_call::write_at, true, store},
      {"waiting to write while another run writes", file_call::lock, false, store},
      {"waiting to read while another run writes", file_call::lock, false, read_back},
  };
  for (const int cut : {EINTR, ECANCELED}) {
    keyboard.noted = cut == EINTR ? SIGHUP : 0;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (cut == EINTR ? ", a signal" : ", the break key"));
      write_file("SERIAL.DAT", old_file);
      begin_run();
      files.reset();
      if (c.in_place) files.fail(file_call::create_beside, EACCES);
      files.fail(c.call, cut);
      int ended_by = 0;
      bool broken = false;
      try {
        EXPECT_EQ(error_of(c.action), 0) << "sorted into a file error";
      } catch (const signal_end_request& request) {
        ended_by = request.signal;
      } catch (const break_request&) {
        broken = true;
      }
      EXPECT_EQ(ended_by, cut == EINTR ? SIGHUP : 0);
      EXPECT_EQ(broken, cut == ECANCELED);
      EXPECT_EQ(read_file("SERIAL.DAT"), old_file);
      EXPECT_EQ(names_in("."), std::vector<std::string>{"SERIAL.DAT"});
      EXPECT_EQ(error_of([] { close_all_channels(); }), 0);
    }
  }
}

// The break key that ends a wait of the end's own (a folder that stopped
// answering as the last channel is written out) ends that routine only.
TEST_F(failure, the_break_key_at_a_wait_of_the_end_ends_only_that_routine) {
  start_file_services();
  write_file("SERIAL.DAT", old_file);
  begin_run();
  files.reset();
  open_channel("SERIAL.DAT", 1, channel_mode::writing);
  select_output_channel(1);
  current_destination().put_text("9");
  files.fail(file_call::write, ECANCELED);
  EXPECT_NO_THROW(run_end_routines());
  EXPECT_EQ(read_file("SERIAL.DAT"), old_file);
  EXPECT_EQ(names_in("."), std::vector<std::string>{"SERIAL.DAT"});
}

TEST_F(failure, a_short_write_is_disk_full_and_keeps_the_old_line) {
  for (int nth : {1, 2, 3}) {
    SCOPED_TRACE(nth);
    write_file("SERIAL.DAT", old_file);
    begin_run();
    files.reset();
    files.fail(file_call::write, 0, nth, 100);
    EXPECT_EQ(error_of([] { store_line(new_line); }), error::disk_full);
    EXPECT_EQ(read_file("SERIAL.DAT"), old_file);
    EXPECT_EQ(names_in("."), std::vector<std::string>{"SERIAL.DAT"});
  }
}

TEST_F(failure, a_store_moves_its_bytes_in_512_byte_requests) {
  write_file("SERIAL.DAT", old_file);
  store_line(new_line);
  EXPECT_EQ(files.write_sizes, (std::vector<std::size_t>{512, 512, 278}));
  EXPECT_EQ(read_file("SERIAL.DAT"), new_line + "\r\n");
}

TEST_F(failure, a_failed_directory_flush_comes_after_the_new_line_is_in_place) {
  write_file("SERIAL.DAT", old_file);
  files.fail(file_call::flush_directory_of, EIO);
  EXPECT_EQ(error_of([] { store_line(new_line); }), error::device_io_error);
  EXPECT_EQ(read_file("SERIAL.DAT"), new_line + "\r\n");
  EXPECT_EQ(names_in("."), std::vector<std::string>{"SERIAL.DAT"});
}

TEST_F(failure, creating_a_new_register_sorts_its_failures) {
  const std::vector<failure_case> cases = {
      {"directory full", file_call::create_beside, ENOSPC, 1, error::too_many_files},
      {"quota", file_call::create_beside, EDQUOT, 1, error::too_many_files},
      {"refused", file_call::create_beside, EACCES, 1, error::path_file_access_error},
      {"no free handle", file_call::create_beside, ENFILE, 1, error::too_many_files},
      {"read-only medium", file_call::create_beside, EROFS, 1, error::permission_denied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    begin_run();
    files.reset();
    files.fail(c.call, c.system_error, c.nth);
    EXPECT_EQ(error_of([] { store_line("1"); }), c.error);
    EXPECT_EQ(names_in("."), std::vector<std::string>{});
  }
}

TEST_F(failure, reading_sorts_its_failures) {
  const std::vector<failure_case> cases = {
      {"lock conflict at the opening", file_call::open_for_reading, EBUSY, 1,
       error::permission_denied},
      {"refused at the opening", file_call::open_for_reading, EPERM, 1,
       error::path_file_access_error},
      {"no free handle", file_call::open_for_reading, EMFILE, 1, error::file_not_found},
      {"missing directory on the path", file_call::open_for_reading, ENOTDIR, 1,
       error::path_not_found},
      {"unknown failure at the opening", file_call::open_for_reading, EINVAL, 1,
       error::file_not_found},
      {"I/O error at a read", file_call::read, EIO, 1, error::device_io_error},
      {"lock conflict at a read", file_call::read, EAGAIN, 1, error::permission_denied},
      {"unknown failure at a read", file_call::read, EINVAL, 1, error::path_file_access_error},
      {"close fails", file_call::close, EIO, 1, error::device_io_error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("SERIAL.DAT", old_file);
    begin_run();
    files.reset();
    files.fail(c.call, c.system_error, c.nth);
    EXPECT_EQ(error_of([] { read_first_line(); }), c.error);
    close_all_channels();
    EXPECT_EQ(read_file("SERIAL.DAT"), old_file);
  }
}

}  // namespace
}  // namespace verbanum::testing
