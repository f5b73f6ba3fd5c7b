# Wrenmoor: `make run` builds and starts the app, `make test` builds and runs every test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# A Node installed into .tools/node (when the machine's own is too old) comes first for every
# recipe, the page build inside CMake's among them.
export PATH := $(CURDIR)/.tools/node/node_modules/.bin:$(PATH)

.PHONY: all deps configure build build-all run serve install test test-host test-web test-e2e \
	test-windows package test-package package-windows \
	test-sanitize fuzz bench soak format format-check check-node-setup clean pictures

all: build

deps:
	@scripts/install-deps.sh
	@scripts/install-npm.sh

configure: deps
	@[ -f $(BUILD_DIR)/CMakeCache.txt ] || cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The app only: the window, the browser-mode server and the page inside them.
build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target wrenmoor wrenmoor-serve

# The app with its tests and benchmarks.
build-all: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@scripts/run.sh $(BUILD_DIR)

serve: build
	$(BUILD_DIR)/wrenmoor-serve

# Installs the app, its desktop entry and its icon, so it appears in the desktop's launcher.
PREFIX ?= /usr/local
install: build
	cmake --build $(BUILD_DIR) --target packaged-docs
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The Debian package, $(BUILD_DIR)/wrenmoor_<version>_amd64.deb.
package: build
	cmake --build $(BUILD_DIR) --target packaged-docs
	cd $(BUILD_DIR) && cpack -G DEB

# Builds the package, checks it with lintian, installs it, runs the installed server and purges
# what it installed. Needs root (or sudo).
test-package: package
	@scripts/test-package.sh $(BUILD_DIR)

# Every suite in one run; each also on its own. scripts/test.sh lists the suites.
test: build-all
	@scripts/test.sh $(BUILD_DIR)

test-host: build-all
	@scripts/test.sh $(BUILD_DIR) host window

test-web: build
	@scripts/test.sh $(BUILD_DIR) web

test-e2e: build
	@scripts/test.sh $(BUILD_DIR) e2e

# The host and its tests built with AddressSanitizer and UndefinedBehaviorSanitizer, and the host
# suites run on them.
SANITIZE_BUILD_DIR ?= build-sanitize
test-sanitize: deps
	@[ -f $(SANITIZE_BUILD_DIR)/CMakeCache.txt ] || cmake -S . -B $(SANITIZE_BUILD_DIR) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWRENMOOR_SANITIZE=ON -DWRENMOOR_BENCH=OFF
	cmake --build $(SANITIZE_BUILD_DIR) -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  scripts/test.sh $(SANITIZE_BUILD_DIR) host

# Every libFuzzer harness under fuzz/ for FUZZ_SECONDS each, from its seeds in fuzz/corpus/; a
# crash fails the run and leaves its reproducer under $(FUZZ_BUILD_DIR)/fuzz/crashes/.
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: deps
	@[ -f $(FUZZ_BUILD_DIR)/CMakeCache.txt ] || CXX=clang++-19 cmake -S . -B $(FUZZ_BUILD_DIR) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWRENMOOR_FUZZ=ON -DWRENMOOR_BENCH=OFF -DBUILD_TESTING=OFF
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target fuzzers
	@scripts/fuzz.sh $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS)

# The host built for Windows (MinGW-w64) and its tests run under Wine.
WINDOWS_BUILD_DIR ?= build-windows
test-windows: deps
	@scripts/install-deps.sh windows
	@JOBS=$(JOBS) scripts/test-windows.sh $(WINDOWS_BUILD_DIR)

# The Windows installer, $(WINDOWS_BUILD_DIR)/Wrenmoor-Setup-<version>.exe (NSIS), from the same
# build.
package-windows: deps
	@scripts/install-deps.sh windows
	@JOBS=$(JOBS) scripts/package-windows.sh $(WINDOWS_BUILD_DIR)

bench: build-all
	@scripts/bench.sh $(BUILD_DIR)

# The engine's crash-consistency test with KILLS kills (1000 unless given); prints its figure in
# one line: "N kills, N intact, N resumable" (intact: the database consistent; resumable: every run
# ended or movable on with the page's own actions).
KILLS ?= 1000
soak: build
	@scripts/with-secret-service.sh env WRENMOOR_SERVE=$(realpath $(BUILD_DIR))/wrenmoor-serve \
	  WRENMOOR_CRASH_KILLS=$(KILLS) sh -c 'cd web && npx vitest run domain/engine/crash-consistency'

format: deps
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i
	web/node_modules/.bin/prettier --write --log-level warn web e2e tests/window bench

# Fails when formatting would change a committed file.
format-check: format
	git diff --exit-code

# The fresh-machine Node setup, run with the machine's Node hidden (downloads the pinned Node).
check-node-setup:
	@scripts/check-node-setup.sh

# Redraws the committed pictures under web/public from their generators in tools/pictures.
PICTURE_GENERATORS = theme-backgrounds.mjs office/draw-office.mjs app-icon.mjs
pictures:
	cd tools/pictures && npm ci --no-audit --no-fund && for g in $(PICTURE_GENERATORS); do node "$$g" || exit 1; done

clean:
	rm -rf $(BUILD_DIR) $(WINDOWS_BUILD_DIR) web/dist
