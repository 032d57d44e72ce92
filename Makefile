# Front door: set up what is missing, build, run, test, benchmark.
BUILD ?= build
BUILD_ASAN ?= build-asan
JOBS ?= $(shell nproc)

.PHONY: setup build run test test-core test-asan bench clean

setup:
	@bash scripts/setup

build: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

run: build
	./$(BUILD)/corvane

# Every suite: the core's unit and integration tests (also under ASan/UBSan), the
# page's tests, the layering and format checks and the end-to-end tests of the
# real app under Xvfb, through ctest. Warnings are errors here, as in CI.
test: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)
	@cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON -DCORVANE_WITH_HOST=OFF -DCORVANE_WERROR=ON >/dev/null
	@cmake --build $(BUILD_ASAN) -j$(JOBS)
	@bash scripts/run-tests $(BUILD) $(BUILD_ASAN)

bench: build
	@bash scripts/run-bench $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN)
