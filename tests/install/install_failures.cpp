// `make install` and `make uninstall` where they fail or meet another
// build's install, each in a mount namespace of its own: a tmpfs for the
// PREFIX, a read-only tmpfs under it or a folder of root's, a user without
// rights, the two copies of the source as two build folders. Each compares
// the tree afterwards (the PREFIX, the copy's build folder and its install
// records, with modes and owners) with the tree before.
#include <string>
#include <vector>

#include "install/installing.h"

namespace verbanum {
namespace {

// Runs `body` with /bin/sh in a mount namespace of its own, as root, with
// $1 a folder on a tmpfs there, $2 the copy of the source and the rest of
// `arguments` after them. The body has `snap` (the tree, to a file),
// `as_nobody` (a command prefix) and `same` (says whether two snaps match).
program_result in_a_namespace(const std::string& body, const scratch_folder& tmpfs,
                              const std::vector<std::string>& arguments) {
  const std::string helpers =
      "snap() { find \"$1\" \"$2/build\" \"$2/install-records\" -printf '%p %M %u:%g\\n' "
      "2>/dev/null | sort; }; "
      "same() { if cmp -s \"$1\" \"$2\"; then echo 'the same tree'; else diff \"$1\" \"$2\"; fi; "
      "}; "
      "export MAKEFLAGS=--no-print-directory; as_nobody='setpriv --reuid=nobody --regid=nogroup "
      "--clear-groups'; "
      "mount -t tmpfs -o mode=755 tmpfs \"$1\" || exit 77; ";
  std::vector<std::string> all = {helpers + body, tmpfs.path().string()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return shell(
      "[ \"$(id -u)\" = 0 ] && unshare -m true 2>/dev/null || exit 77; b=$1; shift; "
      "exec unshare -m /bin/sh -c \"$b\" sh \"$@\"",
      all);
}

constexpr int cannot_make_it_here = 77;

#define SKIP_WHERE_NO_NAMESPACE(run)            \
  if ((run).exit_status == cannot_make_it_here) \
    GTEST_SKIP() << "needs root and a mount namespace of its own (unshare -m): " << (run).output;

void expect_said(const program_result& run, const std::string& line) {
  EXPECT_NE(run.output.find(line), std::string::npos) << "not said: " << line << "\n" << run.output;
}

void expect_not_said(const program_result& run, const std::string& words) {
  EXPECT_EQ(run.output.find(words), std::string::npos) << "said: " << words << "\n" << run.output;
}

// The read-only tmpfs under the PREFIX: the install stops at share/man
// having put bin/verbanum, says so in its own words (no hint of root, who
// would fail the same way) and `make uninstall` takes it all back. Made by
// root in a build of nobody's, the record is nobody's too; made by nobody in
// a DESTDIR with a folder of root's, the refusal is one of rights, and the
// hint names root.
TEST_F(installing, an_install_that_fails_halfway_is_taken_back_by_make_uninstall) {
  const std::filesystem::path copy = copies[1]->path();
  scratch_folder tmpfs;
  const std::string p = tmpfs.path().string() + "/p";
  const std::string stage = tmpfs.path().string() + "/stage";
  const program_result run = in_a_namespace(
      "chown -R nobody:nogroup \"$2\" && mkdir -p \"$1/p/share\" && "
      "mount -t tmpfs -o ro tmpfs \"$1/p/share\" && "
      "mkdir -p \"$1/stage/usr/local/share\" && "
      "chown nobody:nogroup \"$1/stage\" \"$1/stage/usr\" \"$1/stage/usr/local\" && "
      "snap \"$1\" \"$2\" > before && "
      "{ make -C \"$2\" install PREFIX=\"$1/p\"; echo \"== install as root: $?\"; "
      "echo \"== of root's: $(find \"$2/build\" \"$2/install-records\" ! -user nobody)\"; "
      "make -C \"$2\" uninstall; echo \"== uninstall: $?\"; "
      "$as_nobody make -C \"$2\" install DESTDIR=\"$1/stage\"; echo \"== install as nobody: $?\"; "
      "$as_nobody make -C \"$2\" uninstall DESTDIR=\"$1/stage\"; echo \"== uninstall: $?\"; "
      "snap \"$1\" \"$2\" > after; same before after; }",
      tmpfs, {copy.string()});
  SKIP_WHERE_NO_NAMESPACE(run);
  expect_said(run,
              "make install: cannot make the folder " + p + "/share/man: Read-only file system.");
  expect_said(run, "make install: it put " + p + "/bin, " + p +
                       "/bin/verbanum first; make uninstall takes that back.");
  expect_said(run, "make install: once " + p + "/share/man can be made, run make install PREFIX=" +
                       p + " again, or install under another PREFIX.");
  expect_said(run, "== install as root: 2\n== of root's: \n");
  expect_said(run, "Removed " + p + "/bin/verbanum\nRemoved " + p + "/bin\n== uninstall: 0\n");

  const std::string at = stage + "/usr/local";
  expect_said(run, "make install: cannot make the folder " + at + "/share/man: Permission denied.");
  expect_said(run, "make install: it put " + stage + "/usr/local/bin, " + at +
                       "/bin/verbanum first; make uninstall DESTDIR=" + stage +
                       " takes that back.");
  expect_said(run, "make install: you may not write there: run sudo make install DESTDIR=" + stage +
                       " (or make install DESTDIR=" + stage +
                       " as root), or install where you may write, as with make install "
                       "PREFIX=$HOME/.local.");
  expect_said(run, "== install as nobody: 2\n");
  expect_said(run, "Removed " + at + "/bin\n== uninstall: 0\n");
  expect_said(run, "the same tree");
  expect_not_said(run, "CMake Error");
  expect_not_said(run, "administrative");
  expect_not_said(run, "as root, it seems");
}

// A user without rights under a PREFIX of root's: nothing installed, said in
// the install's own words with the way on, and no record left; a read-only
// file system met by the uninstall gives no hint of root either.
TEST_F(installing, an_install_without_rights_says_what_failed_and_how_to_go_on) {
  const std::filesystem::path copy = copies[1]->path();
  scratch_folder tmpfs;
  const std::string prefix = tmpfs.path().string() + "/usr/local";
  const program_result run = in_a_namespace(
      "chown -R nobody:nogroup \"$2\" && mkdir -p \"$1/usr/local/bin\" \"$1/usr/local/share\" && "
      "snap \"$1\" \"$2\" > before && "
      "{ $as_nobody make -C \"$2\" install PREFIX=\"$1/usr/local\"; echo \"== install: $?\"; "
      "$as_nobody make -C \"$2\" uninstall; echo \"== uninstall: $?\"; "
      "make -C \"$2\" install PREFIX=\"$1/usr/local\" >/dev/null; echo \"== as root: $?\"; "
      "mount -o remount,ro \"$1\"; make -C \"$2\" uninstall; echo \"== read-only: $?\"; "
      "mount -o remount,rw \"$1\"; make -C \"$2\" uninstall > /dev/null; echo \"== again: $?\"; "
      "snap \"$1\" \"$2\" > after; same before after; }",
      tmpfs, {copy.string()});
  SKIP_WHERE_NO_NAMESPACE(run);
  expect_said(run, "make install: cannot write " + prefix +
                       "/bin/verbanum: Permission denied.\n"
                       "make install: nothing was installed.\n"
                       "make install: you may not write there: run sudo make install PREFIX=" +
                       prefix + " (or make install PREFIX=" + prefix +
                       " as root), or install where you may write, as with make install "
                       "PREFIX=$HOME/.local.\n");
  expect_said(run, "== install: 2\n");
  expect_said(run,
              "make uninstall: nothing to uninstall: no make install is recorded in "
              "install-records.\n");
  expect_said(run, "== as root: 0\n");
  expect_said(run,
              "make uninstall: cannot remove " + prefix + "/bin/verbanum: Read-only file system\n");
  expect_said(run, "== read-only: 2\n== again: 0\n");
  expect_said(run, "the same tree");
  expect_not_said(run, "CMake Error");
  expect_not_said(run, "as root, it seems");
}

// Two build folders install to one PREFIX: the first makes the folders, the
// second finds them. The second's uninstall takes the program's own empty
// folder (share/doc/verbanum) but leaves share/doc and share/man/man1 to
// the first's, whose uninstall then takes them; a folder of the program's
// that holds anything else stays.
TEST_F(installing, uninstall_takes_the_programs_own_empty_folders_whoever_made_them) {
  scratch_folder tmpfs;
  const std::string p = tmpfs.path().string() + "/p";
  const program_result run = in_a_namespace(
      "snap \"$1\" \"$2\" > before && snap \"$1\" \"$3\" > before3 && "
      "{ make -C \"$2\" install PREFIX=\"$1/p\" >/dev/null && "
      "make -C \"$3\" install PREFIX=\"$1/p\" >/dev/null && make -C \"$3\" uninstall; "
      "echo \"== second: $?\"; find \"$1/p\" | sort; echo '== first'; "
      "make -C \"$2\" install PREFIX=\"$1/p\" >/dev/null && make -C \"$3\" install PREFIX=\"$1/p\" "
      ">/dev/null && touch \"$1/p/share/doc/verbanum/notes\" && make -C \"$3\" uninstall "
      ">/dev/null; find \"$1/p/share/doc\" | sort; rm \"$1/p/share/doc/verbanum/notes\"; "
      "echo '== kept'; make -C \"$2\" uninstall; echo \"== first: $?\"; "
      "snap \"$1\" \"$2\" > after && same before after; snap \"$1\" \"$3\" > after3 && "
      "same before3 after3; }",
      tmpfs, {copies[0]->path().string(), copies[1]->path().string()});
  SKIP_WHERE_NO_NAMESPACE(run);
  expect_said(run, "Removed " + p + "/share/doc/verbanum/README.md\nRemoved " + p +
                       "/share/doc/verbanum\n== second: 0\n" + p + "\n" + p + "/bin\n" + p +
                       "/share\n" + p + "/share/doc\n" + p + "/share/man\n" + p +
                       "/share/man/man1\n== first\n");
  expect_said(run, "== first\n" + p + "/share/doc\n" + p + "/share/doc/verbanum\n" + p +
                       "/share/doc/verbanum/notes\n== kept\n");
  expect_said(run, "Removed " + p + "/share/man\nRemoved " + p + "/share/doc\n");
  expect_said(run, "== first: 0\nthe same tree\nthe same tree\n");
}

// `make clean` after `sudo make install`: the build goes, the records stay
// (install-records/ is out of its reach), and `make uninstall` takes the
// install back. The build is put back afterwards for the other tests.
TEST_F(installing, the_install_records_survive_make_clean) {
  const std::filesystem::path copy = copies[0]->path();
  scratch_folder tmpfs;
  const std::string p = tmpfs.path().string() + "/p";
  const program_result run = in_a_namespace(
      "cp -a \"$2/build\" \"$1.kept\" && snap \"$1\" \"$2\" | grep -v \"^$2/build\" > before && "
      "{ make -C \"$2\" install PREFIX=\"$1/p\" > /dev/null && make -C \"$2\" clean; "
      "echo \"== clean: $? $(ls \"$2/install-records\" | wc -l)\"; "
      "[ -e \"$2/build\" ] || echo '== build gone'; make -C \"$2\" uninstall; "
      "echo \"== uninstall: $?\"; snap \"$1\" \"$2\" > after; same before after; }; "
      "rm -rf \"$2/build\"; mv \"$1.kept\" \"$2/build\"",
      tmpfs, {copy.string()});
  SKIP_WHERE_NO_NAMESPACE(run);
  expect_said(run, "== clean: 0 3\n== build gone\n");
  expect_said(run, "Removed " + p + "/bin/verbanum\n");
  expect_said(run, "Removed " + p + "\n== uninstall: 0\nthe same tree\n");
}

}  // namespace
}  // namespace verbanum
