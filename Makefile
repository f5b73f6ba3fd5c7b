# Wrenmoor: `make run` builds and starts the app, `make test` builds and runs every test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build run serve install test test-host test-web test-e2e bench soak format clean pictures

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

# The engine's crash-consistency test with KILLS kills (1000 unless given); prints how many
# left the database intact.
KILLS ?= 1000
soak: build
	@scripts/with-secret-service.sh env WRENMOOR_SERVE=$(realpath $(BUILD_DIR))/wrenmoor-serve \
	  WRENMOOR_CRASH_KILLS=$(KILLS) sh -c 'cd web && npx vitest run domain/engine/crash-consistency'

format:
	find src tests bench tools -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i
	web/node_modules/.bin/prettier --write web e2e tests/window

# Redraws the committed pictures under web/public from their generators in tools/pictures.
PICTURE_GENERATORS = theme-backgrounds.mjs office/draw-office.mjs
pictures:
	cd tools/pictures && npm ci --no-audit --no-fund && for g in $(PICTURE_GENERATORS); do node "$$g" || exit 1; done

clean:
	rm -rf $(BUILD_DIR) web/dist
