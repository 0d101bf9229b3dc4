# Thin wrapper over the CMake presets.
# libcups2-dev: the header of the print service's client library, which the
# program loads when it prints; cups-daemon and cups-client: the scheduler the
# tests start; time: GNU time, for the peak memory in `make bench`; tmux and
# screen: the terminals that rewrap their rows, for the resize tests.
# libncurses-dev: libtinfo, which reads the terminal's terminfo entry (the
# package libtinfo-dev only stands for it); ncurses-term: the entries of the
# terminals the tests name; locales: the ISO 8859-1 locale a test makes.
# libedit-dev and libreadline-dev: the two line editors `make bench` types
# into beside the program.
# xvfb, xdotool, rxvt-unicode, kitty, stterm, sakura and konsole: real
# emulators under a private X server, read back by their own means or from
# pictures of their windows (x11-apps' xwd, imagemagick's convert). konsole
# brings KDE's libraries: 196 packages more, about 40 MB to fetch.
BUILD_PACKAGES := cmake ninja-build g++ libcups2-dev libncurses-dev
# The Debian package is made with dpkg-shlibdeps (dpkg-dev), which needs file.
PACKAGE_PACKAGES := $(BUILD_PACKAGES) dpkg-dev file
# The register's tests make real file systems: e2fsprogs, xfsprogs,
# btrfs-progs and dosfstools format them, mount and util-linux mount them;
# fusefat and exfat-fuse serve FAT and exFAT images through FUSE, as a stick
# is often mounted, and exfatprogs formats exFAT.
PACKAGES := cmake ninja-build g++ pkg-config googletest libgtest-dev libgmock-dev \
            libvterm-dev libbenchmark-dev clang libclang-rt-14-dev clang-tidy strace \
            dpkg-dev file mandoc lintian blhc tmux screen libcups2-dev cups-daemon cups-client time \
            e2fsprogs xfsprogs btrfs-progs dosfstools mount util-linux fusefat \
            exfat-fuse exfatprogs \
            libncurses-dev ncurses-term locales libedit-dev libreadline-dev \
            xvfb xdotool rxvt-unicode kitty stterm sakura konsole x11-apps imagemagick
# make coverage reads its counters with gcovr.
COVERAGE_PACKAGES := gcovr
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all build run install uninstall package test test-fast coverage deps deps-build bench \
        verify-numbers check-terminfo-keys check-resize check-threads fuzz lint format clean

all: build

deps:
	@tools/ensure-packages $(PACKAGES)

# The program alone needs only the toolchain and libcups.
deps-build:
	@tools/ensure-packages $(BUILD_PACKAGES)

# The program alone; `make test` builds the tests and benchmarks.
build: deps-build
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS) --target verbanum

# The build says nothing unless it fails, so that the program's screen
# starts clean, VERBANUM its first line.
run:
	@out=$$(tools/ensure-packages $(BUILD_PACKAGES) 2>&1 && cmake --preset default 2>&1 && \
	  cmake --build --preset default -j $(JOBS) --target verbanum 2>&1) || \
	  { printf '%s\n' "$$out" >&2; exit 1; }
	@mkdir -p run
	@test -e run/SERIAL.DAT || printf '4,"XYZ!",908988\r\n' > run/SERIAL.DAT
	@cd run && ../build/verbanum

# PREFIX (default /usr/local) and DESTDIR as usual: make install DESTDIR=/tmp/stage
# It installs what `make` built and neither configures nor builds, and
# keeps a record of each DESTDIR's install in install-records/, beside the
# build folder and out of reach of `make clean` (tools/install).
INSTALL_RECORDS := install-records
install:
	@DESTDIR="$(DESTDIR)" tools/install build $(INSTALL_RECORDS) "$(PREFIX)"

# Removes every file that `make install` put below this DESTDIR (none: the
# machine's own install), and the folders it made, once they are empty.
uninstall:
	@DESTDIR="$(DESTDIR)" tools/uninstall build $(INSTALL_RECORDS)

# build/verbanum_<version>_<architecture>.deb
package: build
	@tools/ensure-packages $(PACKAGE_PACKAGES)
	@cmake -P build/debian_package.cmake

test: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)
	ctest --preset default; status=$$?; tools/skip-reasons build; exit $$status
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --preset sanitize; status=$$?; tools/skip-reasons build-sanitize; exit $$status
	tools/lint

# The quick share of the default build's tests (ctest label fast): no
# terminal that rewraps, no print service's bound waited out, no mount.
test-fast: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS)
	ctest --preset default -L fast -j $(JOBS); status=$$?; tools/skip-reasons build; exit $$status

# make test's suites against a build that counts what runs (the program's
# own runs included, whatever their end), then one summary of the lines and
# branches of src/ per folder. No threshold: the figure is for reading.
coverage: deps
	@tools/ensure-packages $(COVERAGE_PACKAGES)
	cmake --preset coverage
	cmake --build --preset coverage -j $(JOBS)
	find build-coverage -name '*.gcda' -delete
	ctest --preset coverage; status=$$?; tools/skip-reasons build-coverage; \
	  tools/coverage-summary build-coverage && exit $$status

# The print service's tests against a ThreadSanitizer build (the program
# and the tests alike): the watch thread and the program's thread share
# nothing unguarded. A report ends the program or the test, which then fails.
check-threads: deps
	cmake --preset threads
	cmake --build --preset threads -j $(JOBS) --target verbanum_tests
	TSAN_OPTIONS=halt_on_error=1:exitcode=66 ctest --preset threads; status=$$?; \
	  tools/skip-reasons build-threads; exit $$status

bench: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS) --target verbanum_bench
	@build/verbanum_bench

verify-numbers: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS) --target verify-numbers
	@build/verify-numbers

# Random sequences of resizes at an entry, far beyond the share `make test`
# runs: 1,000 in the libvterm harness and 300 more after a resize during
# start-up's wait, 300 in tmux, 100 in GNU screen; 300 each in libvterm
# and tmux of quick steps (resizes one straight after another, down to one
# row and one column, keys between and right after them), which tell how
# many were bad; and 300 in kitty and 300 in rxvt-unicode (bursts of steps
# down to one row and one column, keys between them). RESIZE_SEED=n repeats
# a run.
RESIZE_SEED ?= $(shell date +%s)
check-resize: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS) --target verbanum_tests
	@echo "Resize sequences from seed $(RESIZE_SEED)"
	@VERBANUM_RESIZE_SEED=$(RESIZE_SEED) VERBANUM_RESIZE_SEQUENCES=1000 \
	  VERBANUM_RESIZE_START_SEQUENCES=300 VERBANUM_RESIZE_TMUX_SEQUENCES=300 \
	  VERBANUM_RESIZE_SCREEN_SEQUENCES=100 VERBANUM_RESIZE_QUICK_SEQUENCES=300 \
	  VERBANUM_RESIZE_QUICK_TMUX_SEQUENCES=300 VERBANUM_RESIZE_EMULATOR_SEQUENCES=300 \
	  build/tests/verbanum_tests --gtest_also_run_disabled_tests --gtest_filter='resize_sequences.*'

# The key decoder over the whole terminfo database; not part of `make test`.
check-terminfo-keys: deps
	@tools/ensure-packages python3
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS) --target terminfo-key-driver
	@tools/check-terminfo-keys

lint: deps
	@cmake --preset default >/dev/null
	@tools/lint

fuzz: deps
	@tools/fuzz

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

# The install records stay: what is installed can still be uninstalled.
clean:
	rm -rf build build-sanitize build-coverage
