#!/bin/sh
# Installs what make fuzz needs when missing: clang and libFuzzer's runtime
# (compiler-rt).
set -eu
exec "$(dirname "$0")/install_packages.sh" clang libclang-rt-dev
