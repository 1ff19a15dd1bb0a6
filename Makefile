# The everyday commands. Each one installs what it needs first.
BUILD ?= build
BUILD_ASAN ?= build-asan

.PHONY: setup build run demo test bench soak deb install screenshot clean

setup:
	bash scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD)

# The meter on the serial Port library: real COM1/COM2 (see README for PORT_COMn).
run: build
	$(BUILD)/bin/plostera

# The meter on the simulated signal source (COM1 50 Hz, COM2 1 kHz by default).
demo: build
	$(BUILD)/bin/plostera-demo

test: setup
	bash scripts/test.sh

bench: build
	bash scripts/bench.sh

soak: build
	bash scripts/soak.sh

# The Debian package, written to $(BUILD)/plostera_1.00_amd64.deb.
deb: build
	cd $(BUILD) && cpack -G DEB

# Installs into PREFIX (default /usr/local).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The README's screenshot, taken from the real program on the simulated signal.
screenshot: build
	bash scripts/screenshot.sh $(BUILD) docs/screenshot.png

clean:
	rm -rf $(BUILD) $(BUILD_ASAN)
