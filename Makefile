# The two commands of the README: `make run` and `make test`.
.PHONY: all run test test-long arm host asan bootstrap clean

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

run: host
	build/host/host/boxreader/boxreader

test: host arm
	ctest --preset host -j2 -LE long

test-long: host
	ctest --preset host -j2 -L long

clean:
	rm -rf build
