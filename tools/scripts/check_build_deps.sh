#!/bin/sh
# The reader itself needs only CMake and a C++20 compiler.
set -eu
for tool in cmake g++ make; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "quillmoor: '$tool' is missing; run: sudo apt-get install -y cmake g++ make" >&2
    exit 1
  fi
done
