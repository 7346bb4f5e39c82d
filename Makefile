# The two commands of the README: `make run` and `make test`.
.PHONY: run test deps release dev bench expected clean

deps:
	./scripts/install-deps

release: deps
	cmake --preset release
	cmake --build --preset release

dev: deps
	cmake --preset dev
	cmake --build --preset dev

# The intro runs from the folder that holds KUVENDA.DAT and TOBRIS.S3M.
run: release
	cd build/release && ./retrace

test: release dev
	ctest --preset release
	ctest --preset dev

bench: release
	./build/release/bench/retrace-bench
	./build/release/bench/retrace-window-bench

# The stored show in tests/expected, written anew from this build: for a
# change that is meant to alter the show.
expected: release
	./tools/update-expected build/release

clean:
	rm -rf build
