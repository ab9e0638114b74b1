# The entry points for a fresh Debian machine: each installs what is missing, configures and builds;
# `make run` then starts the application on the staged system root.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build test run asan clean

# The package check runs again only when the package list or the script changed (a stamp in the
# build folder); `make deps` runs it whatever the stamp says.
DEPS_STAMP = $(BUILD_DIR)/.deps-installed
deps:
	bash scripts/install-deps.sh
	@mkdir -p $(BUILD_DIR) && touch $(DEPS_STAMP)
$(DEPS_STAMP): scripts/debian-packages.txt scripts/install-deps.sh
	bash scripts/install-deps.sh
	@mkdir -p $(BUILD_DIR) && touch $@

# Configured once; afterwards ninja runs CMake again by itself when a CMake file changed.
$(BUILD_DIR)/build.ninja: | $(DEPS_STAMP)
	cmake -S . -B $(BUILD_DIR) -G Ninja
configure: $(DEPS_STAMP)
	cmake -S . -B $(BUILD_DIR) -G Ninja

build: $(DEPS_STAMP) $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

# The application on the staged system root build/root with the stand-in scanner of the scenario
# file, the user's own HOME, and the offscreen platform when there is no display.
ARGS ?= -o=document
APP = $(BUILD_DIR)/Ostrel ZQ Pictavo2.app/Contents/MacOS/Ostrel ZQ Pictavo2
run: build
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then export QT_QPA_PLATFORM=offscreen; fi; \
	OSTREL_ROOT="$(CURDIR)/$(BUILD_DIR)/root" \
	OSTREL_STANDIN_SCENARIO="$(CURDIR)/maker/scanner-driver/scenarios/run.json" \
	OSTREL_BONJOUR=fake \
	"./$(APP)" $(ARGS)

# The same tests with AddressSanitizer and UBSan, in a build folder of their own. A UBSan report
# ends the test (by default it would only be printed, and the test pass).
asan: $(DEPS_STAMP)
	cmake -S . -B build-asan -G Ninja -DOSTREL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-asan -j $(JOBS)
	cd build-asan && LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp \
		UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 900

clean:
	rm -rf $(BUILD_DIR) build-asan
