#!/bin/sh
# The reader's own build as a user or a packager makes it, with every test
# library hidden; then installed, its manual rendered, and packed.
# Usage: reader_alone.sh build|install|manual|package <source> <work>
set -eu
step=$1
source=$2
work=$3
reader=$work/reader
prefix=$work/prefix

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

page_in() {
  for page in "$1/share/man/man1/quillmoor.1.gz" "$1/share/man/man1/quillmoor.1"; do
    [ -f "$page" ] && { echo "$page"; return 0; }
  done
  return 1
}

case $step in
build)
  rm -rf "$work"
  mkdir -p "$work"
  # pkg-config sees no .pc file; CMake may find no GoogleTest, Google
  # Benchmark or pkg-config at all.
  PKG_CONFIG_LIBDIR=/nonexistent
  PKG_CONFIG_PATH=
  export PKG_CONFIG_LIBDIR PKG_CONFIG_PATH
  hide="-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"
  hide="$hide -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON"
  # The hiding must bite, or the build below proves nothing.
  if cmake -S "$source" -B "$work/with-tests" -DQUILLMOOR_TESTS=ON $hide \
    >"$work/with-tests.log" 2>&1; then
    fail "the tests configured with their libraries hidden"
  fi
  # shellcheck disable=SC2086
  cmake -S "$source" -B "$reader" -DCMAKE_BUILD_TYPE=Release $hide
  cmake --build "$reader" -j 4
  [ -x "$reader/quillmoor" ] || fail "no reader was built"
  [ ! -e "$reader/tests" ] || fail "the reader's build configured the tests"
  ;;
install)
  rm -rf "$prefix"
  cmake --install "$reader" --prefix "$prefix"
  [ -x "$prefix/bin/quillmoor" ] || fail "bin/quillmoor was not installed"
  [ -x "$prefix/bin/quillmoor-door" ] || fail "bin/quillmoor-door was not installed"
  page_in "$prefix" >/dev/null || fail "share/man/man1/quillmoor.1 was not installed"
  for doc in copyright changelog.gz; do
    [ -f "$prefix/share/doc/quillmoor/$doc" ] || fail "share/doc/quillmoor/$doc was not installed"
  done
  # From another directory, with no terminal: the refusal, and nothing else.
  cd /
  set +e
  refusal=$("$prefix/bin/quillmoor" </dev/null 2>&1 >/dev/null)
  code=$?
  set -e
  [ "$code" -eq 1 ] || fail "exit code $code, not 1"
  [ "$refusal" = "quillmoor: needs an interactive terminal" ] || fail "refusal: '$refusal'"
  ;;
manual)
  page=$(page_in "$prefix") || fail "no installed manual page"
  # A locale every Debian has, so that man speaks of the page alone.
  rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat PAGER=cat man --warnings -l "$page" 2>"$work/man.log")
  [ ! -s "$work/man.log" ] || fail "man said: $(cat "$work/man.log")"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS "EXIT STATUS" TERMINALS ENVIRONMENT \
    FILES BUGS COPYRIGHT; do
    printf '%s\n' "$rendered" | grep -qx "$section" || fail "no section $section"
  done
  long=$(printf '%s\n' "$rendered" | awk 'length > 80' | head -1)
  [ -z "$long" ] || fail "a line wider than 80: $long"
  # The ssh door's page, installed with the reader.
  door_page=$prefix/share/man/man8/quillmoor-door.8.gz
  [ -f "$door_page" ] || fail "share/man/man8/quillmoor-door.8.gz was not installed"
  rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat PAGER=cat man --warnings -l "$door_page" 2>"$work/man.log")
  [ ! -s "$work/man.log" ] || fail "man said of the door's page: $(cat "$work/man.log")"
  for section in NAME SYNOPSIS DESCRIPTION SETTINGS LOG "EXIT STATUS" "INSTALLING ON DEBIAN" \
    "MORE READERS THAN ONE MACHINE" ENVIRONMENT FILES; do
    printf '%s\n' "$rendered" | grep -qx "$section" || fail "the door's page has no section $section"
  done
  long=$(printf '%s\n' "$rendered" | awk 'length > 80' | head -1)
  [ -z "$long" ] || fail "a line of the door's page wider than 80: $long"
  ;;
package)
  cd "$reader"
  rm -f quillmoor_*.deb
  cpack -G DEB >"$work/cpack.log" 2>&1 || fail "cpack: $(cat "$work/cpack.log")"
  set -- quillmoor_*.deb
  [ -f "$1" ] || fail "no quillmoor_*.deb was made"
  files=$(dpkg-deb -c "$1")
  for path in ./usr/bin/quillmoor ./usr/share/man/man1/quillmoor.1.gz \
    ./usr/share/doc/quillmoor/copyright ./usr/share/doc/quillmoor/changelog.gz \
    ./usr/bin/quillmoor-door ./usr/share/man/man8/quillmoor-door.8.gz \
    ./usr/share/quillmoor/door.conf; do
    printf '%s\n' "$files" | grep -q " $path\$" || fail "the package lacks $path"
  done
  [ "$(dpkg-deb -f "$1" Package)" = quillmoor ] || fail "package name"
  # The changelog's newest entry is the package's version.
  rm -rf "$work/unpacked"
  dpkg-deb -x "$1" "$work/unpacked"
  gzip -dc "$work/unpacked/usr/share/doc/quillmoor/changelog.gz" >"$work/changelog"
  newest=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
  [ "$newest" = "$(dpkg-deb -f "$1" Version)" ] || fail "the changelog's newest entry is $newest"
  # As a distribution takes it: lintian finds no error and no warning. It
  # says so on stderr as root; only its tags count.
  command -v lintian >/dev/null 2>&1 || fail "lintian is missing: make test installs it"
  set +e
  lintian --fail-on error,warning --display-info "$1" >"$work/lintian.log" 2>"$work/lintian.err"
  code=$?
  set -e
  cat "$work/lintian.log"
  if [ "$code" -ne 0 ] || grep -q '^[EW]: ' "$work/lintian.log"; then
    fail "lintian (exit $code): $(cat "$work/lintian.log" "$work/lintian.err")"
  fi
  ;;
*)
  fail "unknown step $step"
  ;;
esac
