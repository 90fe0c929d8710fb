# Thin wrapper over CMake.  `make run` brings up a simulated switch; `make test`
# builds the sanitizer tree and runs every suite through CTest, then the
# threaded suites again in a ThreadSanitizer tree.
JOBS    ?= $(shell nproc)
BUILD   ?= build
TBUILD  ?= build-test
BBUILD  ?= build-bench
TSBUILD ?= build-tsan
# The suites whose code runs threads, built again under ThreadSanitizer.
TSAN_SUITES ?= hostifc;cpu_policing;routes;kestd
BOARD   ?= corvane2
# A compiler cache, where the machine has one, makes rebuilds of other checkouts cheap.
LAUNCH  := $(if $(shell command -v ccache),-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

.PHONY: all deps build run test test-quick fuzz bench-build bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALBRX_TESTS=OFF $(LAUNCH)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/tools/kestd-sim/kestd-sim --board $(BOARD) --summary

test: deps
	cmake -S . -B $(TBUILD) -DCMAKE_BUILD_TYPE=Debug -DHALBRX_SANITIZE=ON -DHALBRX_TESTS=ON $(LAUNCH)
	cmake -S . -B $(TSBUILD) -DCMAKE_BUILD_TYPE=Debug -DHALBRX_TSAN=ON -DHALBRX_TESTS=ON \
	      "-DHALBRX_TEST_SUITES=$(TSAN_SUITES)" $(LAUNCH)
	cmake --build $(TBUILD) -j $(JOBS)
	cmake --build $(TSBUILD) -j $(JOBS)
	cd $(TBUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(TSBUILD) && ctest --output-on-failure -j $(JOBS)

# During development: the sanitizer tree's suites without the fault sweep (no
# ThreadSanitizer tree); SUITE=<folder under tests/> builds and runs that one
# suite alone (make test-quick SUITE=l3).  `make test` stays the full run.
test-quick: deps
	cmake -S . -B $(TBUILD) -DCMAKE_BUILD_TYPE=Debug -DHALBRX_SANITIZE=ON -DHALBRX_TESTS=ON $(LAUNCH)
	cmake --build $(TBUILD) -j $(JOBS) --target $(if $(SUITE),test_$(SUITE) kestd-sim,tests_quick)
	cd $(TBUILD) && ctest --output-on-failure -j $(JOBS) \
	    $(if $(SUITE),-R '^$(SUITE)(\.|$$)',-E '^fault_sweep\.')

# The random daemon over more seeds than CI's: FUZZ_TIME seconds (default
# 600) or FUZZ_COUNT seeds, from FUZZ_SEED (default: from the clock), the
# boards of FUZZ_BOARDS in turn; a progress line per seed and the reduced
# sequence of each failure (make fuzz FUZZ_TIME=3600). FUZZ_ANY_CALL=1
# refuses before every operation rather than one in three.
FUZZ_TIME   ?= 600
FUZZ_BOARDS ?= corvane2,corvane_a1,corvane5
fuzz: deps
	cmake -S . -B $(TBUILD) -DCMAKE_BUILD_TYPE=Debug -DHALBRX_SANITIZE=ON -DHALBRX_TESTS=ON $(LAUNCH)
	cmake --build $(TBUILD) -j $(JOBS) --target test_random_daemon
	RD_SECONDS=$(FUZZ_TIME) RD_COUNT=$(FUZZ_COUNT) RD_SEED=$(FUZZ_SEED) RD_BOARDS=$(FUZZ_BOARDS) RD_ANY_CALL=$(FUZZ_ANY_CALL) \
	ASAN_OPTIONS=malloc_context_size=4:quarantine_size_mb=8 \
	    $(TBUILD)/tests/test_random_daemon --gtest_also_run_disabled_tests --gtest_filter=random_daemon.DISABLED_fuzz

# The benchmarks' Release tree, built and not run: CI builds it before the
# tests, so its stricter flags (-O3, warnings as errors) cannot break
# `make bench` unseen.
bench-build: deps
	cmake -S . -B $(BBUILD) -DCMAKE_BUILD_TYPE=Release -DHALBRX_TESTS=OFF -DHALBRX_BENCH=ON $(LAUNCH)
	cmake --build $(BBUILD) -j $(JOBS)

bench: bench-build
	@for b in $(BBUILD)/bench/bench_*; do echo "== $$b"; $$b --benchmark_min_time=0.2; done

clean:
	rm -rf $(BUILD) $(TBUILD) $(BBUILD) $(TSBUILD)
