# The two commands: `make run` builds and starts Quorvane, `make test` builds and runs every test.
# Plain `make` builds the program alone, as `make run` does, without starting it.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
CTEST_ARGS ?=

.PHONY: all help setup configure build program test stress fuzz tsan asan tidy run bench package \
    clean format

all: program

# One line a target (the packaging test checks that every target of this file is listed).
help:
	@printf '%s\n' \
	    'make            the same as make program' \
	    'make run        build the program and start it (installs the build group of packages)' \
	    'make program    build the program alone in $(BUILD_DIR)/ (installs the build group)' \
	    'make test       build everything, then run the fuzz targets and every test' \
	    'make build      build everything in $(BUILD_DIR)/: the program, tests and benchmarks' \
	    'make configure  configure $(BUILD_DIR)/ with the tests (installs every group)' \
	    'make setup      install the Debian packages of every group (scripts/packages.txt)' \
	    'make package    build the Debian package in $(PACKAGE_DIR)/packages/' \
	    'make bench      build everything and run the benchmarks under bench/' \
	    'make stress     run the whole suite five times over on a loaded machine' \
	    'make fuzz       build the pure libraries with libFuzzer in $(FUZZ_DIR)/ and fuzz them' \
	    'make tsan       run the threaded tests under ThreadSanitizer in $(TSAN_DIR)/' \
	    'make asan       run the whole suite under AddressSanitizer and UBSan in $(ASAN_DIR)/' \
	    'make tidy       run clang-tidy over the sources' \
	    'make format     apply clang-format to every C++ file' \
	    'make clean      remove $(BUILD_DIR)/' \
	    'make help       this list'

setup:
	@scripts/setup

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DBUILD_TESTING=ON >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Fuzzing first, so the closing lines are the main suite's summary. Window tests need a display:
# the main suite runs under a private Xvfb server when none is set. It must not reset when its
# last client leaves: window tests take the display one at a time, and a program that connects
# while the server resets is cut off mid-run (a SIGPIPE on its next request).
test: build
	@$(MAKE) --no-print-directory fuzz
	@if [ -z "$$DISPLAY" ] && command -v xvfb-run >/dev/null 2>&1; then \
	    xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) $(CTEST_ARGS); \
	else \
	    ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) $(CTEST_ARGS); \
	fi

# The whole suite five times over (each test until it fails, at most five runs) with four tests
# per core, beside one busy process per core that the script starts and stops: a test that
# passes here does not depend on how fast the machine is.
stress: build
	@scripts/stress $(BUILD_DIR) $(CTEST_ARGS)

# Pure libraries rebuilt with clang, libFuzzer and sanitizers; each fuzz target runs for a
# bounded time from its committed corpus.
FUZZ_DIR ?= build-fuzz
fuzz: setup
	@CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	    -DQUORVANE_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS)
	@ctest --test-dir $(FUZZ_DIR) -L fuzz --output-on-failure -j $(JOBS)

# The tests of every part that uses threads or the async kit without a window (the device
# session and transport, the async primitives, the toolkit's tasks and runtime, the update
# download and handover, file tasks, the exit) under ThreadSanitizer, in a configuration of
# their own; races inside GLib are suppressed in cmake/tsan.supp. Asio's fenced blocks are
# replaced by its plain ones (TSan does not model the fence); g++ 12's false
# -Wmaybe-uninitialized and -Wmismatched-new-delete at -O2 with the sanitizer are silenced.
TSAN_DIR ?= build-tsan
tsan: setup
	@cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    "-DCMAKE_CXX_FLAGS=-fsanitize=thread -DASIO_DISABLE_FENCED_BLOCK -Wno-tsan -Wno-maybe-uninitialized -Wno-mismatched-new-delete" \
	    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
	@cmake --build $(TSAN_DIR) -j $(JOBS) --target dsp_device_session_test dsp_device_session_parts_test \
	    dsp_device_session_commands_test dsp_device_session_faults_test dsp_device_session_settings_test \
	    dsp_device_session_settle_test async_select_test async_primitives_test async_queue_test \
	    ui_asio_task_test ui_blocking_pool_test gui_base_update_download_test async_context_end_test \
	    dsp_device_transport_test dsp_device_open_test dsp_device_operations_test ui_task_test \
	    ui_runtime_shutdown_test gui_base_file_ops_tasks_test gui_session_stream_test \
	    gui_update_handover_test gui_exit_saves_test gui_close_test
	@TSAN_OPTIONS=halt_on_error=1:suppressions=$(CURDIR)/cmake/tsan.supp ctest --test-dir $(TSAN_DIR) \
	    -R '^(dsp_device\.(session|transport|open|operations)|async\.(select|primitives|queue|context_end)|ui\.(asio_task|blocking_pool|task|runtime_shutdown)|gui_base\.(update_download|file_ops_tasks)|gui\.(session_stream|update_handover|exit_saves|close)$$)' \
	    -LE window --output-on-failure

# The whole suite built with AddressSanitizer and UBSan in a configuration of its own (mimalloc is
# left out there: ASan must see every allocation). Asio 1.22 frees recycled coroutine frames with
# `operator delete` that it allocated with `aligned_alloc`, hence alloc_dealloc_mismatch=0. The
# standard library's own checks (an empty optional dereferenced, an index out of range) are on.
# g++'s `undefined` leaves float-to-integer overflow out, so it is named; a float division by
# zero gives an infinity here and may be relied on, so it stays off.
ASAN_DIR ?= build-asan
ASAN_JOBS ?= 4
asan: setup
	@cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_SANITIZE=ON \
	    "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS -w" \
	    "-DCMAKE_C_FLAGS=-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer -w" \
	    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined,float-cast-overflow >/dev/null
	@cmake --build $(ASAN_DIR) -j $(ASAN_JOBS)
	@export ASAN_OPTIONS=alloc_dealloc_mismatch=0:detect_leaks=1:abort_on_error=1 \
	    LSAN_OPTIONS=suppressions=$(CURDIR)/cmake/lsan.supp:print_suppressions=0 \
	    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1; \
	if [ -z "$$DISPLAY" ] && command -v xvfb-run >/dev/null 2>&1; then \
	    xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(ASAN_JOBS) $(CTEST_ARGS); \
	else \
	    ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(ASAN_JOBS) $(CTEST_ARGS); \
	fi

# Only the build group's packages and the program, in the folder `make test` uses: a new folder is
# configured without the tests (their packages may be missing) and `make test` adds them there,
# compiling none of the program again; a folder that has the tests keeps them.
program:
	@scripts/setup build
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	    $(if $(wildcard $(BUILD_DIR)/CMakeCache.txt),,-DBUILD_TESTING=OFF) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target quorvane

run: program
	@$(BUILD_DIR)/gui/quorvane

# A Debian package of the program alone (no tests or benchmarks), in a build folder of its own so
# the test build stays as it is: build-package/packages/ (`apt install ./<file>.deb` installs it).
PACKAGE_DIR ?= build-package
# It needs only the build group's packages.
package:
	@scripts/setup build
	@cmake -S . -B $(PACKAGE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(PACKAGE_DIR) -j $(JOBS)
	@cd $(PACKAGE_DIR) && cpack -G DEB

bench: build
	@find $(BUILD_DIR)/bench -name '*_bench' -type f -perm -u+x | sort | while read -r b; do "$$b" || exit 1; done

# clang-tidy 14 over every library's sources (it reads g++'s compile commands with clang's name
# for C++23); the headers of every library are checked through them (.clang-tidy's filter). It
# parses the whole program once, so it takes long: run it before a merge, not on every change.
# clang 14 cannot instantiate libstdc++ 12's range views (see the README), so the code uses none.
# TIDY_FILES is a pattern of paths: `make tidy TIDY_FILES='ui/src/widget/|gui/app/src/main'`.
TIDY_FILES = /(unicode_text|json|dsp|dsp_protocol|sharc_cycles|polyline|async|dsp_device|ui|gui_widget)/src/|/gui/(base|widgets|screens|app)/src/|/gui/main/
tidy: configure
	@cmake --build $(BUILD_DIR) --target quorvane_build_revision >/dev/null
	@run-clang-tidy-14 -p $(BUILD_DIR) -j $(JOBS) -quiet -extra-arg=-std=c++2b \
	    -extra-arg=-Wno-unknown-warning-option '$(TIDY_FILES)'

# clang-format 14, the version .clang-format is written for, over every C++ file git tracks.
format:
	@git ls-files -z '*.hpp' '*.cpp' | xargs -0 -r clang-format-14 -i

clean:
	@rm -rf $(BUILD_DIR)
