# The two commands of the README: `make run` and `make test`. Everything else is a helper.
BUILD_DIR ?= build
ASAN_DIR  ?= build-asan
BENCH_DIR ?= build-bench
FUZZ_DIR  ?= build-fuzz
FUZZ_SECONDS ?= 180
JOBS      ?= $(shell nproc)
CMAKE_ARGS ?=
PREFIX    ?= /usr/local

.PHONY: all bootstrap bootstrap-run configure build run install package test test-asan bench fuzz clean

all: build

# `make run` installs only what building and running need; the test tools and peers come with `make test`.
bootstrap:
	@scripts/bootstrap test

bootstrap-run:
	@scripts/bootstrap run

configure: bootstrap
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DVX_BUILD_TESTS=ON $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The program and what it delivers beside it, nothing of the tests.
run: bootstrap-run
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target talvoran
	@scripts/run-app $(BUILD_DIR)

# The program installed under PREFIX (bin/talvoran, lib/talvoran/, the menu entry and the icon).
install: bootstrap-run
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target talvoran
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The Debian package of the same, in $(BUILD_DIR).
package: bootstrap-run
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	@cd $(BUILD_DIR) && cpack -G DEB

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

# The signing libraries, the data layer and the script engine, built and tested under the sanitizers.
test-asan: bootstrap
	@cmake -S . -B $(ASAN_DIR) -G Ninja -DVX_SANITIZE=ON -DVX_BUILD_APP=OFF -DCMAKE_BUILD_TYPE=Debug $(CMAKE_ARGS) >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS)
	@cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) --timeout 900

bench: bootstrap
	@cmake -S . -B $(BENCH_DIR) -G Ninja -DVX_BUILD_BENCH=ON -DVX_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS)
	@scripts/run-bench $(BENCH_DIR)

# Every fuzz target for FUZZ_SECONDS each (clang, libFuzzer, ASan, UBSan); FUZZ_TARGETS picks some.
fuzz: bootstrap
	@scripts/run-fuzz $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(BENCH_DIR) $(FUZZ_DIR)
