# The two commands a newcomer needs: `make demo` and `make test`.
SHELL := /bin/bash
XVFB := xvfb-run -a -s "-screen 0 1280x1024x24"
FUZZ_SECONDS ?= 60

.PHONY: setup test release asan win64 win32 bench fuzz demo clean

setup:
	@scripts/setup.sh

release: setup
	cmake --preset release >/dev/null
	cmake --build --preset release

asan: setup
	cmake --preset asan >/dev/null
	cmake --build --preset asan

# What builds for Windows today (the OS-free core and the libraries above
# it), cross-compiled with MinGW-w64: x86_64 and i686. Nothing here is run.
win64: setup
	cmake --preset win64 >/dev/null
	cmake --build --preset win64

win32: setup
	cmake --preset win32 >/dev/null
	cmake --build --preset win32

# Every test on the release build (with the Windows compile check), then
# again under ASan+UBSan (which also replays every fuzz corpus); both Windows
# presets are built. Tests that need an X server get one from Xvfb.
test: release asan win64 win32
	$(XVFB) ctest --preset release
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 $(XVFB) ctest --preset asan

bench: release
	scripts/bench.sh

fuzz: setup
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz
	scripts/fuzz.sh $(FUZZ_SECONDS)

demo: release
	scripts/demo.sh

clean:
	rm -rf build
