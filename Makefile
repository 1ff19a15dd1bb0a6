# The everyday commands. Each one installs what it needs first.
BUILD ?= build
BUILD_ASAN ?= build-asan

.PHONY: setup build run demo test bench soak deb install clean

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

deb: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(BUILD_ASAN)
