# Wrenmoor: `make run` builds and starts the app, `make test` builds and runs every test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build run serve install test test-host test-web test-e2e bench format clean pictures

all: build

deps:
	@scripts/install-deps.sh
	@scripts/install-npm.sh

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@scripts/run.sh $(BUILD_DIR)

serve: build
	$(BUILD_DIR)/wrenmoor-serve

# Installs the app, its desktop entry and its icon, so it appears in the desktop's launcher.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

test: build
	@scripts/test.sh $(BUILD_DIR)

bench: build
	@scripts/bench.sh $(BUILD_DIR)

format:
	find src tests bench tools -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i
	web/node_modules/.bin/prettier --write web e2e tests/window

# Redraws the committed pictures under web/public from their generators in tools/pictures.
PICTURE_GENERATORS = theme-backgrounds.mjs office/draw-office.mjs
pictures:
	cd tools/pictures && npm ci --no-audit --no-fund && for g in $(PICTURE_GENERATORS); do node "$$g" || exit 1; done

clean:
	rm -rf $(BUILD_DIR) web/dist
