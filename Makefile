# The two commands of the README: `make run` and `make test`.
.PHONY: all run test test-long test-asan arm host asan bootstrap clean mutate coverage

all: host

bootstrap:
	@scripts/bootstrap

build/host/build.ninja: CMakeLists.txt CMakePresets.json | bootstrap
	cmake --preset host

host: build/host/build.ninja
	cmake --build --preset host

arm: bootstrap
	cmake --preset arm
	cmake --build --preset arm

asan: bootstrap
	cmake --preset host-asan
	cmake --build --preset host-asan

# Only what it runs: the simulator, the demo flash image and the demo boxes' tags.
run: build/host/build.ninja
	cmake --build --preset host --target boxreader demo_tags
	build/host/host/boxreader/boxreader $(ARGS)

JOBS := $(shell nproc)

test: host
	ctest --preset host -j$(JOBS) -LE long

# The sanitizers' build: every test but the long ones, the image runs (the emulator itself is
# not instrumented; the normal suite runs them), the session typed on the wall clock and the
# browser's round (Chromium is not instrumented; the server's refusals run here in-process).
test-asan: asan
	ctest --preset host-asan -j$(JOBS) -LE "long|arm-image|wallclock|browser"

test-long: host
	ctest --preset host -j$(JOBS) -L long

# Line coverage (not in CI): the coverage build runs every test but the long ones from counts set
# to zero, and prints the share of lines run per folder of firmware/, sim/ and host/ (ARGS=--unrun
# also lists the firmware's functions no test ran). The build keeps the ARM image current.
coverage: bootstrap
	cmake --preset coverage
	cmake --build --preset coverage
	find build/coverage -name '*.gcda' -delete
	ctest --preset coverage -j$(JOBS)
	/usr/bin/python3 tools/coverage.py --build build/coverage $(ARGS)

# The mutation run (not in CI): N faults sampled with SEED over AREAS, JOBS at once in copies of
# the tree under build/mutate, each built with BUILD_JOBS; one row per fault in build/mutate/mutants.csv.
N ?= 200
SEED ?= 1
mutate: JOBS = 2
BUILD_JOBS ?= 3
AREAS ?= firmware/app firmware/calc firmware/db firmware/store firmware/card host/flashtool
mutate: bootstrap
	/usr/bin/python3 tools/mutate.py --n $(N) --seed $(SEED) --jobs $(JOBS) --build-jobs $(BUILD_JOBS) $(AREAS)

clean:
	rm -rf build
