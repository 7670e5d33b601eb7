# The two commands a newcomer needs: `make demo` and `make test`.
SHELL := /bin/bash
XVFB := xvfb-run -a -s "-screen 0 1280x1024x24"
FUZZ_SECONDS ?= 60

.PHONY: setup test release asan bench fuzz demo clean

setup:
	@scripts/setup.sh

release: setup
	cmake --preset release >/dev/null
	cmake --build --preset release

asan: setup
	cmake --preset asan >/dev/null
	cmake --build --preset asan

# Every test on the release build, then again under ASan+UBSan (which also
# replays every fuzz corpus). Tests that need an X server get one from Xvfb.
test: release asan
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
