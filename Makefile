# The two commands of the README: `make run` and `make test`.
.PHONY: all run test test-long test-asan arm host asan bootstrap clean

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

test: host arm
	ctest --preset host -j$(JOBS) -LE long

# The sanitizers' build: every test but the long ones and the image runs (the emulator itself is
# not instrumented; the normal suite runs them).
test-asan: asan
	ctest --preset host-asan -j$(JOBS) -LE "long|arm-image"

test-long: host
	ctest --preset host -j$(JOBS) -L long

clean:
	rm -rf build
