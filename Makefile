# Two commands do everything: `make run` builds and starts the reader,
# `make test` installs what the tests need, builds, and runs every test in a
# normal (Release) and in a sanitizer (Debug) build. The reader's own build, in
# build/, configures no test and needs only CMake, a C++20 compiler and make.
BUILD_DIR := build
TEST_DIR := build-test
ASAN_DIR := build-asan
PACKAGE_DIR := build-package
WEB_DIR := build-web
WEB_TOOLS_DIR := build-web-tools
WEB_WASM_DIR := build-web-wasm
WEB_PORT := 8370
# Debian's emscripten finds its acorn through NODE_PATH.
EM_ENV := env NODE_PATH=/usr/share/nodejs
JOBS := $(shell nproc 2>/dev/null || echo 2)
CHECK_FLAGS := -DQUILLMOOR_TESTS=ON -DQUILLMOOR_WERROR=ON

.PHONY: all build run test deps test-normal test-asan bench bench-keys door-bench pictures package \
  web serve-web clean

all: build

build:
	@tools/scripts/check_build_deps.sh
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMOOR_TESTS=OFF
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/quillmoor

deps:
	@tools/scripts/install_test_deps.sh

test: deps
	$(MAKE) web
	$(MAKE) test-normal
	$(MAKE) test-asan

# Release, the build type users and packagers make, so that a warning only
# the optimiser sees fails here first.
test-normal:
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Release $(CHECK_FLAGS) \
	  -DQUILLMOOR_WEB_PAGE_DIR=$(CURDIR)/$(WEB_DIR)
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)

# Debug, so that every assert of the code runs under the sanitizers.
test-asan:
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug $(CHECK_FLAGS) -DQUILLMOOR_SANITIZE=ON
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Release $(CHECK_FLAGS)
	cmake --build $(TEST_DIR) -j $(JOBS) --target quillmoor_bench quillmoor_slow_link_bench
	./$(TEST_DIR)/bench/quillmoor_bench
	./$(TEST_DIR)/bench/quillmoor_slow_link_bench

# The ssh door under a real sshd on loopback: 10 to 200 scripted readings at
# once, then 200 idle at the menu for a minute (as root, for sshd).
door-bench: deps
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Release $(CHECK_FLAGS)
	cmake --build $(TEST_DIR) -j $(JOBS) --target quillmoor_door_bench
	./$(TEST_DIR)/tests/door/quillmoor_door_bench --sizes 10,50,100,200 --idle-seconds 60

# What a key costs the whole process, the reader's beside less's, counted by
# callgrind in a pty (a few minutes).
bench-keys: deps
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Release $(CHECK_FLAGS)
	cmake --build $(TEST_DIR) -j $(JOBS) --target quillmoor_key_cost_bench
	./$(TEST_DIR)/bench/quillmoor_key_cost_bench

# The README's pictures (docs/*.png), rendered from the reader on the test host.
pictures: deps
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Release $(CHECK_FLAGS)
	cmake --build $(TEST_DIR) -j $(JOBS) --target make_pictures
	./$(TEST_DIR)/tests/make_pictures .

# A Debian package of the reader alone: build-package/quillmoor_<version>_<arch>.deb
package:
	@tools/scripts/check_build_deps.sh
	cmake -S . -B $(PACKAGE_DIR) -DCMAKE_BUILD_TYPE=Release -DQUILLMOOR_TESTS=OFF
	cmake --build $(PACKAGE_DIR) -j $(JOBS)
	cd $(PACKAGE_DIR) && cpack -G DEB

# The web page (index.html, quillmoor.js, quillmoor.wasm) in build-web/,
# through emscripten; the article compiler it runs comes from a native build.
web:
	@tools/scripts/check_build_deps.sh
	@command -v emcmake >/dev/null 2>&1 || { echo "quillmoor: emscripten is missing;" \
	  "run: sudo apt-get install -y emscripten node-acorn" >&2; exit 1; }
	cmake -S . -B $(WEB_TOOLS_DIR) -DCMAKE_BUILD_TYPE=Release -DQUILLMOOR_TESTS=OFF
	cmake --build $(WEB_TOOLS_DIR) -j $(JOBS) --target article_compiler
	$(EM_ENV) emcmake cmake -S . -B $(WEB_WASM_DIR) -DCMAKE_BUILD_TYPE=Release \
	  -DQUILLMOOR_WERROR=ON -DQUILLMOOR_WEB_PAGE_DIR=$(CURDIR)/$(WEB_DIR) \
	  -DQUILLMOOR_ARTICLE_COMPILER=$(CURDIR)/$(WEB_TOOLS_DIR)/tools/article_compiler
	$(EM_ENV) cmake --build $(WEB_WASM_DIR) -j $(JOBS)

serve-web: web
	@echo "Quillmoor: http://127.0.0.1:$(WEB_PORT)/"
	python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory $(WEB_DIR)

clean:
	rm -rf $(BUILD_DIR) $(TEST_DIR) $(ASAN_DIR) $(PACKAGE_DIR) $(WEB_DIR) $(WEB_TOOLS_DIR) $(WEB_WASM_DIR) \
	  $(FUZZ_DIR)

# The key decoder under libFuzzer for FUZZ_SECONDS, from the committed seeds
# and crashers; what it learns stays in build-fuzz/corpus, a crasher lands in
# build-fuzz/. Debian's clang, whatever CXX says; the sources are the build's.
FUZZ_DIR := build-fuzz
FUZZ_SECONDS := 600

.PHONY: fuzz
fuzz:
	@tools/scripts/install_fuzz_deps.sh
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=/usr/bin/clang++ \
	  -DQUILLMOOR_TESTS=OFF -DQUILLMOOR_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target key_decoder_fuzz
	mkdir -p $(FUZZ_DIR)/corpus
	$(FUZZ_DIR)/tests/fuzz/key_decoder_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=2048 \
	  -dict=tests/fuzz/key_decoder.dict -artifact_prefix=$(FUZZ_DIR)/ -print_final_stats=1 \
	  $(FUZZ_DIR)/corpus tests/fuzz/corpus $(wildcard tests/fuzz/crashers)
