# SPDX-License-Identifier: GPL-3.0-or-later
# The everyday commands. Each one installs what it needs first: building and
# running need only the build tools and libraries; test, bench, soak and
# screenshot add the test tools.
BUILD ?= build
BUILD_ASAN ?= build-asan

.PHONY: setup setup-build configure build bench-build run demo test bench soak deb install screenshot clean

setup:
	bash scripts/setup.sh all

setup-build:
	@bash scripts/setup.sh build

# Configures once; later builds let CMake re-run its configure step only when
# a CMakeLists.txt changed. A tree that `make test` configured keeps its tests.
configure: setup-build
	@test -f $(BUILD)/CMakeCache.txt || \
	  cmake -S . -B $(BUILD) -G Ninja -DPLOSTERA_WERROR=ON -DPLOSTERA_TESTS=OFF -DPLOSTERA_BENCH=OFF

build: configure
	cmake --build $(BUILD)

# The meter on the serial Port library: real COM1/COM2 (see README for PORT_COMn).
run: build
	$(BUILD)/bin/plostera

# The meter on the simulated signal source (COM1 50 Hz, COM2 1 kHz by default).
demo: build
	$(BUILD)/bin/plostera-demo

test: setup
	bash scripts/test.sh

# The benchmarks and the soak need the bench targets: switched on here.
bench-build: setup
	cmake -S . -B $(BUILD) -G Ninja -DPLOSTERA_WERROR=ON -DPLOSTERA_BENCH=ON >/dev/null
	cmake --build $(BUILD)

bench: bench-build
	bash scripts/bench.sh

soak: bench-build
	bash scripts/soak.sh

# The Debian package, written to $(BUILD)/plostera_1.00_amd64.deb.
deb: build
	cd $(BUILD) && cpack -G DEB

# Installs into PREFIX (default /usr/local).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The README's screenshot, taken from the real program on the simulated signal.
screenshot: setup build
	bash scripts/screenshot.sh $(BUILD) docs/screenshot.png

clean:
	rm -rf $(BUILD) $(BUILD_ASAN)
