# The two commands: `make run` builds and starts Quorvane, `make test` builds and runs every test.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
CTEST_ARGS ?=

.PHONY: all setup configure build test run bench clean format

all: build

setup:
	@scripts/setup

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Window tests need a display: run the whole suite under a private Xvfb server when none is set.
test: build
	@if [ -z "$$DISPLAY" ] && command -v xvfb-run >/dev/null 2>&1; then \
	    xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) $(CTEST_ARGS); \
	else \
	    ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) $(CTEST_ARGS); \
	fi

run: build
	@if [ -x $(BUILD_DIR)/gui/quorvane ]; then $(BUILD_DIR)/gui/quorvane; \
	else echo "The application executable is not built yet."; exit 1; fi

bench: build
	@find $(BUILD_DIR)/bench -name '*_bench' -type f -perm -u+x | sort | while read -r b; do "$$b" || exit 1; done

format:
	@git ls-files '*.hpp' '*.cpp' | xargs clang-format -i

clean:
	@rm -rf $(BUILD_DIR)
