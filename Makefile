# Two entry points for a fresh Debian machine: each installs what is missing, configures and builds.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build test asan clean

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

# The same tests with AddressSanitizer and UBSan, in a build folder of their own.
asan: deps
	cmake -S . -B build-asan -G Ninja -DOSTREL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-asan -j $(JOBS)
	cd build-asan && LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp ctest --output-on-failure -j $(JOBS) --timeout 900

clean:
	rm -rf $(BUILD_DIR) build-asan
