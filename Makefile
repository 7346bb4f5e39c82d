# The two commands of the README: `make run` and `make test`.
.PHONY: run test deps release dev bench expected install package contact-sheet clean

# Where `make install` puts the programs, their data, the desktop entry, the
# icon, the manual pages and the notes; DESTDIR is honoured as well.
PREFIX ?= /usr/local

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

# Configures only when there is no build yet, so that `sudo make install`
# after `make release` does not configure again as root.
install:
	@test -f build/release/build.ninja || $(MAKE) release
	cmake --build --preset release
	cmake --install build/release --prefix $(PREFIX)

# A Debian package: build/release/retrace_VERSION_ARCH.deb.
package: release
	cd build/release && cpack -G DEB

# The picture of the show in the README, docs/contact-sheet.png.
contact-sheet: release
	./scripts/contact-sheet build/release docs/contact-sheet.png

bench: release
	./build/release/bench/retrace-bench
	./build/release/bench/retrace-window-bench

# The stored show in tests/expected, written anew from this build: for a
# change that is meant to alter the show.
expected: release
	./tools/update-expected build/release

clean:
	rm -rf build
