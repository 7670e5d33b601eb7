# The two commands a newcomer needs: `make demo` and `make test`.
SHELL := /bin/bash
XVFB := xvfb-run -a -s "-screen 0 1280x1024x24"
FUZZ_SECONDS ?= 60
# Builds and test runs use every core (`make JOBS=4 ...` for fewer): cmake
# --build and ctest read these when no job count is given.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export CTEST_PARALLEL_LEVEL := $(JOBS)

.PHONY: setup test release asan win64 win32 linux32 bench fuzz demo package clean

setup:
	@scripts/setup.sh

release: setup
	cmake --preset release >/dev/null
	cmake --build --preset release

asan: setup
	cmake --preset asan >/dev/null
	cmake --build --preset asan

# The Windows launcher (tarnis-launcher.exe) and the libraries under it,
# cross-compiled with MinGW-w64: x86_64 and i686. Both run under Wine in the
# tests, the i686 one (the one players get) where this machine runs 32-bit
# code (scripts/probe-32bit.sh); the x86_64 one runs in the demo.
win64: setup
	cmake --preset win64 >/dev/null
	cmake --build --preset win64

win32: setup
	cmake --preset win32 >/dev/null
	cmake --build --preset win32

# The OS-free core for 32-bit x86 Linux (size_t of 32 bits, as in the i686
# Windows build), run under qemu-user with UBSan: its suites and the corpus
# replays of its parsers (tests/core32).
linux32: setup
	cmake --preset linux32 >/dev/null
	cmake --build --preset linux32

# Every test on the release build (with the Windows compile check and the
# Windows test programs of both Windows presets under Wine, the i686 ones
# where 32-bit code runs), then again under ASan+UBSan (which also replays
# every fuzz corpus); then the 32-bit core under qemu. Tests that need an X
# server get one from Xvfb. The run's scratch files (the servers' sockets and
# what the tests leave to them) go to a folder of its own, removed at the end,
# that other users may enter as they may /tmp (tests that drop to "nobody").
test: release asan win64 win32 linux32
	cmake --build --preset win64 --target tarnis-windows-tests
	cmake --build --preset win32 --target tarnis-windows-tests
	@scratch=$$(mktemp -d "$${TMPDIR:-/tmp}/tarnis-test.XXXXXX") && trap 'rm -rf "$$scratch"' EXIT && chmod 755 "$$scratch" && \
	export TMPDIR=$$scratch && set -x && \
	$(XVFB) ctest --preset release && \
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 $(XVFB) ctest --preset asan && \
	ctest --preset linux32

# Every benchmark of the release build, then the Windows launcher's start-up
# under Wine (with the size of both Windows launchers; the i686 one timed
# beside the x86_64 one where 32-bit code runs).
bench: release win64 win32
	scripts/bench.sh
	scripts/bench-windows.sh

fuzz: setup
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz --target fuzzers
	scripts/fuzz.sh $(FUZZ_SECONDS)

# The demo game with the Linux launcher, the Windows launcher under Wine
# (x86_64) beside it, and a zip of the game with the i686 one for Windows.
# The game's own programs are 32-bit where 32-bit code runs (always in the zip).
# Only what the demo runs or packs is built (no test, no benchmark), in the
# same build folders as `make test`, which goes on from there; the three
# builds and the demo's Wine prefix are made side by side, each part's
# output shown whole when it is done.
DEMO_LINUX := tarnis-launcher demogame
DEMO_WIN64 := tarnis-launcher
DEMO_WIN32 := tarnis-launcher tarnis-skin
DEMO_PARTS := demo-release demo-win64 demo-win32 demo-wineprefix
.PHONY: $(DEMO_PARTS)
demo: setup
	@$(MAKE) --no-print-directory -j4 --output-sync=target $(DEMO_PARTS)
	scripts/demo.sh

# Each build on its own, as from the command line: its own jobs, not a share
# of this make's, and no sub-make's directory messages.
ALONE := env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL
demo-release:
	cmake --preset release >/dev/null
	$(ALONE) cmake --build --preset release --target $(DEMO_LINUX)
demo-win64:
	cmake --preset win64 >/dev/null
	$(ALONE) cmake --build --preset win64 --target $(DEMO_WIN64)
demo-win32:
	cmake --preset win32 >/dev/null
	$(ALONE) cmake --build --preset win32 --target $(DEMO_WIN32)
demo-wineprefix:
	scripts/demo.sh --wine-prefix

# The packages (docs/packaging.md), into build/packages: the skin author's
# kit as a Debian package and a tarball, the Linux launcher for a game folder
# as a tarball, the Windows files for a game folder as a zip, and the demo
# game for Windows made from that zip.
package: setup
	cmake --preset release >/dev/null
	cmake --build --preset release --target tarnis-launcher tarnis-skin tlktool demogame tarnis_package_files
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 --target tarnis-launcher tarnis-skin
	rm -rf build/packages build/release/packages build/win32/packages
	cd build/release && cpack -G "DEB;TGZ" >/dev/null && cpack -G TGZ -D TARNIS_PACKAGE=launcher >/dev/null
	cd build/win32 && cpack >/dev/null
	scripts/demo.sh --pack
	mkdir -p build/packages
	cp build/release/packages/*.deb build/release/packages/*.tar.gz build/win32/packages/*.zip \
	   build/release/demo/tarnis-demo-windows.zip build/packages/
	@echo "package: the packages, in build/packages:"; ls -l build/packages

clean:
	rm -rf build
