# The two set-up commands on a fresh Debian 12 machine: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build run test test-host test-web test-e2e bench clean format

deps:
	./scripts/install-deps.sh

configure:
	@if [ -f $(BUILD_DIR)/CMakeCache.txt ]; then cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null; \
	else cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS); fi

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: deps
	$(MAKE) build
	./$(BUILD_DIR)/ulvo-player

test: deps
	$(MAKE) build CMAKE_FLAGS="-DULVO_WERROR=ON"
	$(MAKE) test-host test-web test-e2e

test-host:
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test-web:
	npx tsc --noEmit
	npx eslint . --max-warnings 0
	npx vitest run

test-e2e:
	./tests/e2e/run.sh

bench: build
	cmake --build $(BUILD_DIR) --target embedded_ui_bench
	./$(BUILD_DIR)/bench/embedded_ui_bench
	cmake --build $(BUILD_DIR) --target relay_bench
	./$(BUILD_DIR)/bench/relay_bench
	cmake --build $(BUILD_DIR) --target http_bridge_bench
	./$(BUILD_DIR)/bench/http_bridge_bench
	cmake --build $(BUILD_DIR) --target bare_shell
	./bench/startup.sh
	./bench/in-app.sh music-sheet
	./bench/in-app.sh backup-restore
	./bench/in-app.sh song-list
	./bench/in-app.sh audio-start
	./bench/in-app.sh radio-start
	./bench/in-app.sh radio-globe
	cmake --build $(BUILD_DIR) --target local_scan_baseline
	./bench/in-app.sh local-music
	./bench/in-app.sh page-pauses
	./bench/in-app.sh background-page
	./bench/in-app.sh netease-daily

format:
	clang-format -i $$(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'tools/*.cpp' 'bench/*.cpp')
	npx prettier --write web tests/e2e src/platform/bridge tools/eslint eslint.config.js

clean:
	rm -rf $(BUILD_DIR) web/dist
