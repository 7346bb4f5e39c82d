# SPDX-License-Identifier: GPL-2.0-or-later
# The two commands of the README: `make run` and `make test`.
.PHONY: run test deps release dev web web-run web-test bench expected install package contact-sheet clean

# Where `make install` puts the programs, their data, the desktop entry, the
# icon, the manual pages and the notes; DESTDIR is honoured as well.
PREFIX ?= /usr/local

# Each target installs only the Debian packages it needs (scripts/install-deps
# says what it installs before it does).
deps:
	./scripts/install-deps run

# Configures only when there is no build yet: `make run` on a built tree goes
# straight to the program (the build itself configures again when a
# CMakeLists.txt changes).
release: deps
	@test -f build/release/build.ninja || cmake --preset release
	cmake --build --preset release

dev: deps
	@test -f build/dev/build.ninja || cmake --preset dev
	cmake --build --preset dev

# The intro runs from the folder that holds KUVENDA.DAT and TOBRIS.S3M.
run: release
	cd build/release && ./retrace

# The browser build: build/web is the static folder to host. Debian's
# emscripten needs NODE_PATH to find its JavaScript modules.
EMSCRIPTEN_ENV = NODE_PATH=/usr/share/nodejs
web: release
	./scripts/install-deps web
	$(EMSCRIPTEN_ENV) emcmake cmake -S src/web -B build/web-build -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DRETRACE_NATIVE_BUILD=$(CURDIR)/build/release -DRETRACE_WEB_OUT=$(CURDIR)/build/web \
	  -DOPENMPT_SOURCE_DIR=$$(ls -d $(CURDIR)/build/libopenmpt-source/libopenmpt-*/ | head -n 1) > /dev/null
	$(EMSCRIPTEN_ENV) cmake --build build/web-build -j2

web-run: web
	/usr/bin/python3 -m http.server 8000 --bind 127.0.0.1 --directory build/web

web-test: web
	node --test --test-concurrency=1 tests/web/

# The test libraries come after a build made for watching alone, so both
# presets are configured again to take them in.
test:
	./scripts/install-deps test web
	cmake --preset release
	cmake --build --preset release
	cmake --preset dev
	cmake --build --preset dev
	$(MAKE) web
	ctest --preset release
	ctest --preset dev
	node --test --test-concurrency=1 tests/web/

# Configures only when there is no build yet, so that `sudo make install`
# after `make release` does not configure again as root.
install:
	@test -f build/release/build.ninja || $(MAKE) release
	cmake --build --preset release
	cmake --install build/release --prefix $(PREFIX)

# A Debian package: build/release/retrace_VERSION_ARCH.deb.
package: release
	./scripts/install-deps package
	cd build/release && cpack -G DEB

# The picture of the show in the README, docs/contact-sheet.png.
contact-sheet: release
	./scripts/install-deps sheet
	./scripts/contact-sheet build/release docs/contact-sheet.png

bench: release
	./scripts/install-deps test
	cmake --preset release
	cmake --build --preset release
	./build/release/bench/retrace-bench
	./build/release/bench/retrace-window-bench

# The stored show in tests/expected, written anew from this build: for a
# change that is meant to alter the show.
expected: release
	./tools/update-expected build/release

clean:
	rm -rf build
