# Two commands do everything: `make run` builds and starts the reader,
# `make test` installs what the tests need, builds, and runs every test in a
# normal (Release) and in a sanitizer build. The reader's own build, in
# build/, configures no test and needs only CMake, a C++20 compiler and make.
BUILD_DIR := build
TEST_DIR := build-test
ASAN_DIR := build-asan
PACKAGE_DIR := build-package
JOBS := $(shell nproc 2>/dev/null || echo 2)
CHECK_FLAGS := -DQUILLMOOR_TESTS=ON -DQUILLMOOR_WERROR=ON

.PHONY: all build run test deps test-normal test-asan bench package clean

all: build

build:
	@tools/check_build_deps.sh
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMOOR_TESTS=OFF
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/quillmoor

deps:
	@tools/install_test_deps.sh

test: deps
	$(MAKE) test-normal
	$(MAKE) test-asan

# Release, the build type users and packagers make, so that a warning only
# the optimiser sees fails here first.
test-normal:
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Release $(CHECK_FLAGS)
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CHECK_FLAGS) -DQUILLMOOR_SANITIZE=ON
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Release $(CHECK_FLAGS)
	cmake --build $(TEST_DIR) -j $(JOBS) --target quillmoor_bench quillmoor_slow_link_bench
	./$(TEST_DIR)/bench/quillmoor_bench
	./$(TEST_DIR)/bench/quillmoor_slow_link_bench

# A Debian package of the reader alone: build-package/quillmoor_<version>_<arch>.deb
package:
	@tools/check_build_deps.sh
	cmake -S . -B $(PACKAGE_DIR) -DCMAKE_BUILD_TYPE=Release -DQUILLMOOR_TESTS=OFF
	cmake --build $(PACKAGE_DIR) -j $(JOBS)
	cd $(PACKAGE_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR) $(TEST_DIR) $(ASAN_DIR) $(PACKAGE_DIR)
