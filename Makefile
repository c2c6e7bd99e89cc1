# Two commands do everything: `make run` builds and starts the reader,
# `make test` installs what the tests need, builds, and runs every test in a
# normal and in a sanitizer build.
BUILD_DIR := build
ASAN_DIR := build-asan
JOBS := $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all build run test deps test-normal test-asan bench clean

all: build

build:
	@tools/check_build_deps.sh
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/quillmoor

deps:
	@tools/install_test_deps.sh

test: deps
	$(MAKE) test-normal
	$(MAKE) test-asan

test-normal:
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) -DQUILLMOOR_TESTS=ON
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B $(ASAN_DIR) $(CMAKE_FLAGS) -DQUILLMOOR_TESTS=ON -DQUILLMOOR_SANITIZE=ON
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	./$(BUILD_DIR)/bench/quillmoor_bench

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR)
