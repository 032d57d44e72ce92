# Front door: set up what is missing, build, run, test, benchmark.
BUILD ?= build
BUILD_ASAN ?= build-asan
JOBS ?= $(shell nproc)

.PHONY: setup build run test test-core test-asan bench install uninstall deb clean
PREFIX ?= /usr/local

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

# Installs the binary, desktop entry, icons, metainfo and manual page under
# $(PREFIX) (DESTDIR=… stages them elsewhere, as packagers do). CMake's own
# manifest leaves DESTDIR out and is rewritten by every `cmake --install` (the
# package test's too), so the list `make uninstall` reads is kept apart.
INSTALLED ?= $(BUILD)/installed_files.txt
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)
	@sed 's|^|$(DESTDIR)|' $(BUILD)/install_manifest.txt > $(INSTALLED)

# Removes what the last `make install` put in place, where it put it.
uninstall:
	@test -f $(INSTALLED) || { echo "nothing installed from $(BUILD)"; exit 1; }
	@xargs -d '\n' rm -fv < $(INSTALLED)
	@rm -f $(INSTALLED)

# $(BUILD)/corvane_<version>_<arch>.deb
deb: build
	@cpack --config $(BUILD)/CPackConfig.cmake -G DEB -B $(abspath $(BUILD)) >/dev/null
	@ls $(BUILD)/corvane_*.deb

bench: build
	@bash scripts/run-bench $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN)
