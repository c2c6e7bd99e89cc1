#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing.
# As root it runs apt-get itself; otherwise it prints the command and fails.
set -eu
# man-db renders the manual page; dpkg-dev reads the package's dependencies;
# GNU screen and tmux are terminals the reader is tried in.
packages="cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev tmux pkg-config"
# libncurses-dev gives the reader terminfo (it builds without, knowing no terminal by name).
packages="$packages libncurses-dev"
packages="$packages man-db dpkg-dev screen"
# libpng-dev writes and reads the README's pictures (make pictures and its test).
packages="$packages libpng-dev"
missing=""
for package in $packages; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "installing:$missing"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
else
  echo "missing packages:$missing" >&2
  echo "run: sudo apt-get install -y$missing" >&2
  exit 1
fi
