#!/bin/sh
# The rule between terminal/'s folders, as its CMakeLists states it: keys/
# includes nothing of terminal/; draw/ and tty/ include, of terminal/, their
# own folder and profile/terminal_profile.hpp alone; profile/ only its own.
# Prints each include that breaks it and fails.
set -eu
root=${1:-$(dirname "$0")/../..}
status=0
check() {
  folder=$1
  allowed=$2
  for file in "$root"/terminal/"$folder"/*.cpp "$root"/terminal/"$folder"/*.hpp; do
    [ -e "$file" ] || continue
    grep -o '#include "terminal/[^"]*"' "$file" | sed 's/#include "//; s/"$//' |
      while read -r included; do
        case "$included" in
          terminal/"$folder"/*) ;;
          *)
            if ! printf '%s\n' $allowed | grep -qx "$included"; then
              echo "${file#"$root"/} includes $included"
              exit 1
            fi
            ;;
        esac
      done || status=1
  done
}
check keys ""
check profile ""
check draw "terminal/profile/terminal_profile.hpp"
check tty "terminal/profile/terminal_profile.hpp"
exit $status
